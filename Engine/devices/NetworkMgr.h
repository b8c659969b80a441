#pragma once

#include "core/Manager.h"

namespace Kz
{
	class NetworkMgr : public Manager<NetworkMgr>
	{
		public:

			NetworkMgr();
			~NetworkMgr();

			EngineResult Construct(void);
			void Destruct(void);
			// The result of an asynchronous host lookup, delivered on the main thread.
			void HandleResolveMessage(uint32 status, uintptr handle);
	};

	KZ_DECLARE_MANAGER(NetworkMgr)

	KZ_EXPORT extern NetworkMgr *TheNetworkMgr;
}
