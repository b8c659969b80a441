#pragma once

#include "core/Heap.h"
#include "core/Packing.h"
#include "interface/Setting.h"

namespace Kz
{
	class Node;
	class Zone;

	// The behaviour attached to one node. The node owns its controller and deletes it with itself; the
	// controller only points back at it.
	class Controller : public ListElement<Controller>, public Packable, public Configurable, public MainMemory
	{
		private:

			Type		controllerType;
			Type		baseControllerType;
			int32		controllerIndex;
			uint32		controllerFlags;
			Node		*targetNode;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The copy has no target node and index -1, and never inherits a pending update.
			Controller(const Controller& controller);

		public:

			enum : uint32
			{
				kControllerUpdate	= 1,
				kControllerAsleep	= 2
			};

			// A generic controller (type 0) starts asleep, every other type awake.
			explicit Controller(Type type = 0);
			~Controller() override;

			Controller& operator =(const Controller&) = delete;

			Type GetControllerType(void) const
			{
				return (controllerType);
			}

			Type GetBaseControllerType(void) const
			{
				return (baseControllerType);
			}

			// The controller's key in the world's controller table and in network messages; -1 until assigned.
			int32 GetControllerIndex(void) const
			{
				return (controllerIndex);
			}

			void SetControllerIndex(int32 index)
			{
				controllerIndex = index;
			}

			uint32 GetControllerFlags(void) const
			{
				return (controllerFlags);
			}

			Node *GetTargetNode(void) const
			{
				return (targetNode);
			}

			// Node::SetController calls it for the controller it drops (with null) and the one it takes.
			void SetTargetNode(Node *node)
			{
				targetNode = node;
			}

			virtual Controller *Replicate(void) const;
			virtual void Preprocess(void);
			virtual void EnterZone(Zone *zone);
			virtual void ExitZone(Zone *zone);
			virtual void StopMotion(void);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
