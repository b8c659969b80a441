#pragma once

#include "core/Manager.h"

namespace Kz
{
	// An IPv4 address and port, both in host order.
	struct NetworkAddress
	{
		uint32		address;
		uint16		port;
	};

	enum ConnectionEvent
	{
		kConnectionAttemptFailed = 1,
		kConnectionServerAccepted,
		kConnectionClientOpened,
		kConnectionServerClosed,
		kConnectionClientClosed,
		kConnectionServerTimedOut,
		kConnectionClientTimedOut
	};

	enum PlayerEvent
	{
		kPlayerConnected = 1,
		kPlayerDisconnected,
		kPlayerTimedOut,
		kPlayerInitialized,
		kPlayerChatReceived,
		kPlayerRenamed
	};

	enum GameEvent
	{
		kGameRefused = 1,
		kGameSynchronized
	};

	class Player;
	class Message;
	class Decompressor;

	class MessageMgr : public Manager<MessageMgr>
	{
		private:

			bool		serverFlag;
			bool		multiplayerFlag;

		public:

			MessageMgr();
			~MessageMgr();

			EngineResult Construct(void);
			void Destruct(void);

			// Set on the machine that serves the game, also in single player.
			bool Server(void) const
			{
				return (serverFlag);
			}

			bool Multiplayer(void) const
			{
				return (multiplayerFlag);
			}

			void SetServer(bool server)
			{
				serverFlag = server;
			}

			void SetMultiplayer(bool multiplayer)
			{
				multiplayerFlag = multiplayer;
			}

			void ReceiveTask(void);
			void SendTask(void);
			void DisconnectAll(void);

			// Writes the dotted IPv4 text, and ":port" when asked, into text of at least 22 bytes.
			static char *AddressToString(const NetworkAddress& address, bool includePort, char *text);
	};

	KZ_DECLARE_MANAGER(MessageMgr)

	KZ_EXPORT extern MessageMgr *TheMessageMgr;
}
