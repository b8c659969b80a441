/*
 * Gives manipulators their base behaviour: empty hooks for a tool to override, and packing that
 * keeps just the persistent bit of the state in one 'STAT' chunk.
 */
#include "world/Manipulator.h"
#include "world/Registration.h"

using namespace Kz;

Manipulator::Manipulator(Node *node)
{
	targetNode = node;
	manipulatorState = 0;
}

Manipulator::~Manipulator()
{
}

void Manipulator::Preprocess(void)
{
}

void Manipulator::Invalidate(void)
{
}

void Manipulator::PackType(Packer&) const
{
}

void Manipulator::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'STAT', 4} << (manipulatorState & kManipulatorPersistent);
	data << TerminatorChunk;
}

void Manipulator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Manipulator::UnpackChunk, data, unpackFlags);
}

bool Manipulator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != 'STAT')
	{
		return (false);
	}

	// Replaces the whole state word, so bits that Pack masked out read back as clear.
	data >> manipulatorState;
	return (true);
}

Manipulator *Manipulator::Construct(Node *node)
{
	return (Constructable<Manipulator, Node *>::Construct(node, 0));
}
