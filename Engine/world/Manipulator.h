#pragma once

#include "core/Heap.h"
#include "core/Packing.h"

namespace Kz
{
	class Node;

	// The hook through which an editing tool keeps its own state on a node. Nodes carry one only while a tool
	// that installed a manipulator constructor edits them; the node owns it and deletes it with itself.
	class Manipulator : public Packable, public MainMemory
	{
		private:

			Node		*targetNode;
			uint32		manipulatorState;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			enum : uint32
			{
				// Selection packing writes the selected nodes only.
				kManipulatorSelected	= 1,
				// The one state bit saved with the node; the editor owns the other bits.
				kManipulatorPersistent	= 2
			};

			explicit Manipulator(Node *node);
			virtual ~Manipulator();

			Manipulator(const Manipulator&) = delete;
			Manipulator& operator =(const Manipulator&) = delete;

			Node *GetTargetNode(void) const
			{
				return (targetNode);
			}

			uint32 GetManipulatorState(void) const
			{
				return (manipulatorState);
			}

			void SetManipulatorState(uint32 state)
			{
				manipulatorState = state;
			}

			// The node calls these from its own Preprocess and Invalidate.
			virtual void Preprocess(void);
			virtual void Invalidate(void);

			// A manipulator has no type data: the installed constructor decides its kind.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A manipulator for the node from the first installed constructor that makes one; null when none is installed.
			static Manipulator *Construct(Node *node);
	};
}
