#include "controllers/Controller.h"

using namespace Kz;

Controller::Controller(Type type)
{
	controllerType = type;
	baseControllerType = 0;
	controllerIndex = -1;
	controllerFlags = (type == 0) ? (uint32) kControllerAsleep : 0;
	targetNode = nullptr;
}

Controller::Controller(const Controller& controller) : ListElement<Controller>(), Packable(), Configurable(), MainMemory()
{
	controllerType = controller.controllerType;
	baseControllerType = controller.baseControllerType;
	controllerIndex = -1;
	controllerFlags = controller.controllerFlags & ~kControllerUpdate;
	targetNode = nullptr;
}

Controller::~Controller()
{
}

Controller *Controller::Replicate(void) const
{
	return (new Controller(*this));
}

void Controller::Preprocess(void)
{
}

void Controller::EnterZone(Zone *)
{
}

void Controller::ExitZone(Zone *)
{
}

void Controller::StopMotion(void)
{
}

void Controller::PackType(Packer& data) const
{
	data << controllerType;
}

void Controller::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'INDX', 4} << controllerIndex;
	data << ChunkHeader{'FLAG', 4} << (controllerFlags & ~kControllerUpdate);
	data << TerminatorChunk;
}

void Controller::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Controller::UnpackChunk, data, unpackFlags);

	// A tree read as a new instance gets fresh indices when its world takes it.
	if (unpackFlags & 2)
	{
		controllerIndex = -1;
	}
}

bool Controller::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'INDX':
			data >> controllerIndex;
			return (true);

		case 'FLAG':
			data >> controllerFlags;
			return (true);
	}

	return (false);
}
