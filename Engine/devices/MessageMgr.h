#pragma once

#include "core/Containers.h"
#include "core/File.h"
#include "core/Heap.h"
#include "core/Manager.h"
#include "core/Text.h"
#include "world/Link.h"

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
		kConnectionQueryReceived,
		kConnectionAttemptFailed,		// data: the u32 refusal reason, 0 when the requests ran out
		kConnectionClientOpened,
		kConnectionServerAccepted,
		kConnectionServerClosed,
		kConnectionClientClosed,
		kConnectionServerTimedOut,
		kConnectionClientTimedOut
	};

	enum PlayerEvent
	{
		kPlayerJoined,
		kPlayerLeft,
		kPlayerTimedOut,
		kPlayerInitialized,
		kPlayerChatReceived,			// data: the text
		kPlayerRenamed					// data: the old name
	};

	enum GameEvent
	{
		kGameSynchronized
	};

	// Player keys, and the special keys that MessageMgr::SendMessage and NewPlayer understand.
	enum : int32
	{
		kPlayerServer		= -1,
		kPlayerSelf			= -2,
		kPlayerAll			= -3,
		kPlayerClients		= -4,
		kPlayerNew			= -5
	};

	// The engine's message types; the application's start at kMessageBaseCount. Only the low byte travels.
	enum : uint32
	{
		kMessagePing,
		kMessageServerQuery,
		kMessagePlayerJoined,
		kMessagePlayerLeft,
		kMessagePlayerTimedOut,
		kMessageClientInfo,
		kMessageKeyAssignment,
		kMessageSynchronize,
		kMessageChat,
		kMessageVoiceChat,
		kMessageName,
		kMessageFileRequest,
		kMessageFileBegin,
		kMessageFileStatus,
		kMessageFileCancel,
		kMessageFileData,
		kMessageController,
		kMessageBaseCount
	};

	// Message flags; never transmitted.
	enum : uint32
	{
		kMessageUnreliable		= 1 << 0,
		kMessageUnordered		= 1 << 1,		// meaningful with kMessageUnreliable
		kMessageOwnPacket		= 1 << 4,		// never packed together with other messages
		kMessageJournaled		= 1 << 5,		// set by SendMessageJournal
		kMessageDeliveryMask	= kMessageUnreliable | kMessageUnordered
	};

	// File transfer status.
	enum
	{
		kTransferComplete,
		kTransferRequested,
		kTransferOpenFailed,			// the sender could not open the file
		kTransferReadFailed,			// the sender could not read it
		kTransferWriteFailed,			// the local file could not be created or written
		kTransferAborted				// the player was destroyed
	};

	enum
	{
		kMaxMessagePayloadSize		= 252,		// one datagram's payload
		kMaxPacketMessageCount		= 15,
		kMaxMessageDataSize			= kMaxMessagePayloadSize - 2,
		kMaxPlayerNameLength		= 63,
		kMaxChatTextLength			= 241,
		kMaxTransferNameLength		= 127,
		kFileDataChunkSize			= 248,
		kFileDataChunkCount			= 4,
		kMaxVoiceBlockCount			= 14,
		kMaxVoiceDataSize			= 238
	};

	class ChatStreamer;
	class Compressor;
	class Decompressor;
	class Sound;
	class SoundGroup;
	class NetworkMgr;
	class Player;

	// A typed unit of the message layer that writes its data as big-endian bytes and reads it back.
	// Received messages come from the message manager's heap and live for one dispatch.
	class Message : public ListElement<Message>, public Memory<MessageMgr>
	{
		private:

			uint32		messageType;
			uint32		messageFlags;

		protected:

			Message(uint32 type, uint32 flags = 0)
			{
				messageType = type;
				messageFlags = flags;
			}

		public:

			~Message() override;

			uint32 GetMessageType(void) const
			{
				return (messageType);
			}

			uint32 GetMessageFlags(void) const
			{
				return (messageFlags);
			}

			void SetMessageFlags(uint32 flags)
			{
				messageFlags = flags;
			}

			// Writes the data that follows the type byte.
			virtual void Compress(Compressor& data) const;

			// Reads it back; false for invalid data. A read past the message's end fails too.
			virtual bool Decompress(Decompressor& data);
	};

	class PingMessage : public Message
	{
		public:

			PingMessage() : Message(kMessagePing) {}
	};

	class ServerQueryMessage : public Message
	{
		private:

			uint32		protocolIdentifier;

		public:

			explicit ServerQueryMessage(uint32 protocol = 0) : Message(kMessageServerQuery)
			{
				protocolIdentifier = protocol;
			}

			uint32 GetProtocolIdentifier(void) const
			{
				return (protocolIdentifier);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// The shape of every message that carries only a player key on the wire (an i16).
	class PlayerKeyMessage : public Message
	{
		private:

			int32		playerKey;

		protected:

			PlayerKeyMessage(uint32 type, int32 key) : Message(type)
			{
				playerKey = key;
			}

		public:

			int32 GetPlayerKey(void) const
			{
				return (playerKey);
			}

			void SetPlayerKey(int32 key)
			{
				playerKey = key;
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// A player key and a name.
	class PlayerNameMessage : public PlayerKeyMessage
	{
		private:

			char		playerName[kMaxPlayerNameLength + 1];

		protected:

			PlayerNameMessage(uint32 type, int32 key, const char *name) : PlayerKeyMessage(type, key)
			{
				Text::CopyText(name, playerName, kMaxPlayerNameLength);
			}

		public:

			const char *GetPlayerName(void) const
			{
				return (playerName);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	class PlayerJoinedMessage : public PlayerNameMessage
	{
		public:

			PlayerJoinedMessage(int32 key = 0, const char *name = "") : PlayerNameMessage(kMessagePlayerJoined, key, name) {}
	};

	class PlayerLeftMessage : public PlayerKeyMessage
	{
		public:

			explicit PlayerLeftMessage(int32 key = 0) : PlayerKeyMessage(kMessagePlayerLeft, key) {}
	};

	class PlayerTimedOutMessage : public PlayerKeyMessage
	{
		public:

			explicit PlayerTimedOutMessage(int32 key = 0) : PlayerKeyMessage(kMessagePlayerTimedOut, key) {}
	};

	class KeyAssignmentMessage : public PlayerKeyMessage
	{
		public:

			explicit KeyAssignmentMessage(int32 key = 0) : PlayerKeyMessage(kMessageKeyAssignment, key) {}
	};

	class NameMessage : public PlayerNameMessage
	{
		public:

			NameMessage(int32 key = 0, const char *name = "") : PlayerNameMessage(kMessageName, key, name) {}
	};

	class ClientInfoMessage : public Message
	{
		private:

			char		playerName[kMaxPlayerNameLength + 1];

		public:

			explicit ClientInfoMessage(const char *name = "") : Message(kMessageClientInfo)
			{
				Text::CopyText(name, playerName, kMaxPlayerNameLength);
			}

			const char *GetPlayerName(void) const
			{
				return (playerName);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	class SynchronizeMessage : public Message
	{
		public:

			SynchronizeMessage() : Message(kMessageSynchronize) {}
	};

	class ChatMessage : public PlayerKeyMessage
	{
		private:

			char		chatText[kMaxChatTextLength + 1];

		public:

			// Takes the local player's key (0 without one).
			explicit ChatMessage(const char *text = "");

			const char *GetChatText(void) const
			{
				return (chatText);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// A block of coded voice; unreliable and unordered, so a lost phrase is never waited for.
	class VoiceChatMessage : public PlayerKeyMessage
	{
		private:

			uint32		samplePosition;
			int32		blockCount;
			int32		dataSize;
			uint8		voiceData[kMaxVoiceDataSize];

		public:

			VoiceChatMessage();
			VoiceChatMessage(int32 key, uint32 position, int32 blocks, int32 size, const void *data);

			uint32 GetSamplePosition(void) const
			{
				return (samplePosition);
			}

			int32 GetBlockCount(void) const
			{
				return (blockCount);
			}

			int32 GetDataSize(void) const
			{
				return (dataSize);
			}

			const uint8 *GetVoiceData(void) const
			{
				return (voiceData);
			}

			// Codes blocks x 16 samples (1 to 14 blocks) captured at the position, under the local player's key.
			void Encode(int32 blocks, uint32 position, const int16 *samples);

			// Writes the decoded samples into a ring of 4096 from the start index on; returns the bytes used.
			int32 Decode(int16 *ring, int32 start) const;

			void Compress(Compressor& data) const override;

			// Also checks that every block's count is 1 to 16 and that the blocks fill the data exactly.
			bool Decompress(Decompressor& data) override;
	};

	// A file name of a transfer.
	class FileNameMessage : public Message
	{
		private:

			char		fileName[kMaxTransferNameLength + 1];

		protected:

			FileNameMessage(uint32 type, const char *name) : Message(type)
			{
				Text::CopyText(name, fileName, kMaxTransferNameLength);
			}

		public:

			const char *GetFileName(void) const
			{
				return (fileName);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	class FileRequestMessage : public FileNameMessage
	{
		public:

			explicit FileRequestMessage(const char *name = "") : FileNameMessage(kMessageFileRequest, name) {}
	};

	class FileBeginMessage : public FileNameMessage
	{
		private:

			uint32		fileSize;

		public:

			FileBeginMessage(uint32 size = 0, const char *name = "") : FileNameMessage(kMessageFileBegin, name)
			{
				fileSize = size;
			}

			uint32 GetFileSize(void) const
			{
				return (fileSize);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	class FileStatusMessage : public Message
	{
		private:

			int32		transferStatus;

		public:

			explicit FileStatusMessage(int32 status = kTransferOpenFailed) : Message(kMessageFileStatus)
			{
				transferStatus = status;
			}

			int32 GetTransferStatus(void) const
			{
				return (transferStatus);
			}

			void Compress(Compressor& data) const override;

			// Only the sender's two failures travel: any other status would end a reception as something
			// it is not, a complete file among them.
			bool Decompress(Decompressor& data) override;
	};

	class FileCancelMessage : public Message
	{
		public:

			FileCancelMessage() : Message(kMessageFileCancel) {}
	};

	class FileDataMessage : public Message
	{
		private:

			int32		dataSize;
			uint8		fileData[kFileDataChunkSize];

		public:

			FileDataMessage();
			FileDataMessage(int32 size, const void *data);

			int32 GetDataSize(void) const
			{
				return (dataSize);
			}

			const uint8 *GetFileData(void) const
			{
				return (fileData);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Addressed to the controller of the current world with the given index. Its header is read before the
	// object is made (the controller chooses the class by the type), so Decompress reads only what follows.
	// The second list link is the receiving controller's journal.
	class ControllerMessage : public Message, public ListElement<ControllerMessage>
	{
		private:

			uint32		controllerMessageType;
			int32		controllerIndex;

		public:

			ControllerMessage(uint32 type, int32 index);

			uint32 GetControllerMessageType(void) const
			{
				return (controllerMessageType);
			}

			int32 GetControllerIndex(void) const
			{
				return (controllerIndex);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;

			// True when this message makes an older journaled message to the same controller obsolete.
			virtual bool OverridesMessage(const ControllerMessage *message) const;
	};

	// One outgoing datagram payload being filled for a player: count, then per message its type and data.
	class MessagePacket : public ListElement<MessagePacket>, public Memory<MessageMgr>
	{
		public:

			uint32		deliveryFlags;
			bool		fileDataFlag;
			bool		closedFlag;			// holds a message that travels alone
			int32		messageCount;
			uint32		packetSize;
			uint8		packetData[kMaxMessagePayloadSize];

			// The flags are the message's; size is at most kMaxMessageDataSize.
			MessagePacket(uint32 flags, uint32 type, const uint8 *data, uint32 size);

			// Appends when neither travels alone, the delivery flags match and count and size allow.
			bool Append(uint32 flags, uint32 type, const uint8 *data, uint32 size);
	};

	class Channel;

	// One participant of the game. The manager's player map owns the players, ordered by key.
	class Player : public MapElement<Player>, public GraphNode<Player, Channel>, public LinkTarget, public MainMemory
	{
		friend class MessageMgr;

		public:

			typedef void TransferProc(Player *player, void *cookie);
			typedef int32 KeyType;

		private:

			TransferProc			*transferProc;
			void					*transferCookie;

			int32					playerKey;
			NetworkAddress			playerAddress;

			List<MessagePacket>		packetList;
			bool					sendFlag;

			// On the host: the client has sent its info and been welcomed. Until then nothing it sends is acted
			// on, and nothing meant for every player reaches it.
			bool					joinedFlag;

			// The chat sound owns the streamer. Players die before the sound manager does.
			Sound					*chatSound;
			ChatStreamer			*chatStreamer;
			Link					chatSoundGroup;
			float					chatVolume;

			char					playerName[kMaxPlayerNameLength + 1];

			uint32					sendFileSize;
			uint32					receiveFileSize;
			int32					transferStatus;
			char					receiveFileName[kMaxTransferNameLength + 1];
			char					requestFileName[kMaxTransferNameLength + 1];
			File					sendFile;
			File					receiveFile;

			void QueuePacket(uint32 flags, uint32 type, const uint8 *data, uint32 size);
			bool SendPacket(void);

			void SendFile(const char *name);
			void BeginReceiveFile(uint32 size, const char *name);
			void EndReceiveFile(int32 status);
			void ReceiveFileData(const FileDataMessage *message);
			void SendFileData(void);
			void CancelSendFile(void);
			void FailReceiveFile(void);

		public:

			explicit Player(int32 key);
			~Player() override;

			int32 GetKey(void) const
			{
				return (playerKey);
			}

			int32 GetPlayerKey(void) const
			{
				return (playerKey);
			}

			const NetworkAddress& GetPlayerAddress(void) const
			{
				return (playerAddress);
			}

			void SetPlayerAddress(const NetworkAddress& address)
			{
				playerAddress = address;
			}

			const char *GetPlayerName(void) const
			{
				return (playerName);
			}

			void SetPlayerName(const char *name)
			{
				Text::CopyText(name, playerName, kMaxPlayerNameLength);
			}

			int32 GetTransferStatus(void) const
			{
				return (transferStatus);
			}

			const char *GetReceiveFileName(void) const
			{
				return (receiveFileName);
			}

			bool Sending(void) const
			{
				return (sendFile.IsOpen());
			}

			bool Receiving(void) const
			{
				return (receiveFile.IsOpen());
			}

			int32 GetPacketCount(void) const
			{
				return (packetList.GetElementCount());
			}

			const MessagePacket *GetFirstPacket(void) const
			{
				return (packetList.First());
			}

			// Called on every outcome of a file this player requested.
			void SetTransferProc(TransferProc *proc, void *cookie)
			{
				transferProc = proc;
				transferCookie = cookie;
			}

			// The local player processes the message at once; any other player queues it for SendTask.
			void SendMessage(const Message& message);

			ChatStreamer *GetChatStreamer(void) const
			{
				return (chatStreamer);
			}

			Sound *GetChatSound(void) const
			{
				return (chatSound);
			}

			SoundGroup *GetChatSoundGroup(void) const;

			float GetChatVolume(void) const
			{
				return (chatVolume);
			}

			// Plays this player's voice: a streamed sound in the chat sound group at the chat volume, fed by a new
			// chat streamer, which is returned (null when there is no sound to play it).
			virtual ChatStreamer *ConstructChatStreamer(void);

			virtual void SetChatSoundGroup(SoundGroup *group);
			virtual void SetChatVolume(float volume);

			// Asks the player for a file, which is written under the same name here. The name is relative and
			// stays inside the program's folder.
			void RequestFile(const char *name);
	};

	// A directed voice route from one player to another; the host forwards along enabled channels only.
	class Channel : public GraphEdge<Player, Channel>, public MainMemory
	{
		private:

			bool		enabledFlag;

		public:

			Channel(Player *from, Player *to);

			bool Enabled(void) const
			{
				return (enabledFlag);
			}

			void SetEnabled(bool enabled)
			{
				enabledFlag = enabled;
			}
	};

	// Called for every player that completes joining, to send it the state it needs.
	class StateSender : public ListElement<StateSender>
	{
		public:

			typedef void SenderProc(Player *player, void *cookie);

		private:

			SenderProc		*senderProc;
			void			*senderCookie;

		public:

			StateSender(SenderProc *proc, void *cookie)
			{
				senderProc = proc;
				senderCookie = cookie;
			}

			void SendState(Player *player)
			{
				(*senderProc)(player, senderCookie);
			}
	};

	// Called once per snapshot interval.
	class SnapshotSender : public ListElement<SnapshotSender>
	{
		public:

			SnapshotSender() = default;

			virtual void SendSnapshot(void) = 0;
	};

	class Variable;

	// The state of the game between machines: host and multiplayer flags, the players, the journal of
	// controller messages that late joiners receive, and the hooks of the world manager and the game.
	// Everything runs on the main thread.
	class MessageMgr : public Manager<MessageMgr>
	{
		public:

			typedef Player *PlayerConstructor(int32 key, void *cookie);
			typedef ControllerMessage *ControllerMessageConstructor(uint32 type, int32 index, Decompressor& data, void *cookie);
			typedef void ControllerMessageReceiver(ControllerMessage *message, void *cookie);

		private:

			bool							serverFlag;
			bool							multiplayerFlag;
			bool							synchronizedFlag;

			int32							maxPlayers;

			Map<Player>						playerMap;
			Link							localPlayer;

			int32							chatCountdown;
			int32							chatInterval;

			int32							snapshotCountdown;
			int32							snapshotInterval;
			float							inverseSnapshotInterval;

			int32							keepAliveCountdown;

			// A client that is refused because the host is full asks again until the deadline.
			NetworkAddress					connectAddress;
			int32							connectDeadline;
			int32							connectRetryTime;
			bool							connectRetryFlag;

			BorrowedList<StateSender>		stateSenderList;
			BorrowedList<SnapshotSender>	snapshotSenderList;
			List<Message>					journalList;

			static void HandleNetworkEvent(int32 event, const NetworkAddress& address, uint32 value, void *cookie);
			static void HandlePlayerNameChange(Variable *variable, void *cookie);
			static void HandleMaxPlayersChange(Variable *variable, void *cookie);

			const char *GetPlayerNameSetting(void) const;
			void SetSinglePlayerFlags(void);
			void PurgePlayers(void);
			void RemovePlayer(Player *player, PlayerEvent event);
			void PlayerDisconnected(const NetworkAddress& address, bool timedOut);

			void ReceivePacket(const NetworkAddress& address, const uint8 *data, uint32 size, bool connectionless);
			void DispatchMessage(const NetworkAddress& address, Player *sender, Message *message);
			bool RefusedAsFull(const NetworkAddress& address, uint32 reason);
			bool ServerSender(const Player *sender) const;
			bool AcceptPlayerMessage(PlayerKeyMessage *message, const Player *sender) const;
			bool AcceptControllerMessage(const ControllerMessage *message, const Player *sender) const;

			void ProcessKeyMessage(const Message *message, Player *sender);
			void ReceiveClientInfo(const ClientInfoMessage *message, Player *sender);
			void ReceiveKeyAssignment(int32 key);
			void ReceiveChat(ChatMessage *message, Player *sender);
			void ReceiveVoiceChat(VoiceChatMessage *message, Player *sender);
			static void PlayVoice(Player *speaker, const VoiceChatMessage *message);
			void ReceiveName(NameMessage *message, Player *sender);
			void ProcessFileMessage(const Message *message, Player *sender);

			static bool CompressMessage(const Message& message, uint8 *buffer, uint32 *size);
			void QueueForClients(const Message& message, const Player *except);

		public:

			// Installed by the game, and by the world manager while a world is current.
			PlayerConstructor				*playerConstructor;
			void							*playerConstructorCookie;
			ControllerMessageConstructor	*controllerMessageConstructor;
			ControllerMessageReceiver		*controllerMessageReceiver;
			void							*controllerMessageCookie;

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

			// The frame loop's sleep depends on the two flags; these set them without opening a game.
			void SetServer(bool server)
			{
				serverFlag = server;
			}

			void SetMultiplayer(bool multiplayer)
			{
				multiplayerFlag = multiplayer;
			}

			bool Synchronized(void) const
			{
				return (synchronizedFlag);
			}

			int32 GetMaxPlayers(void) const
			{
				return (maxPlayers);
			}

			void SetMaxPlayers(int32 count)
			{
				maxPlayers = (count < 1) ? 1 : count;
			}

			Player *GetLocalPlayer(void) const
			{
				return (static_cast<Player *>(localPlayer.GetTarget()));
			}

			Player *GetFirstPlayer(void) const
			{
				return (playerMap.First());
			}

			Player *GetPlayer(int32 key) const
			{
				return (playerMap.Find(key));
			}

			int32 GetPlayerCount(void) const
			{
				return (playerMap.GetElementCount());
			}

			const List<Message> *GetJournal(void) const
			{
				return (&journalList);
			}

			int32 GetSnapshotInterval(void) const
			{
				return (snapshotInterval);
			}

			float GetInverseSnapshotInterval(void) const
			{
				return (inverseSnapshotInterval);
			}

			void SetSnapshotInterval(int32 interval);

			void AddStateSender(StateSender *sender)
			{
				stateSenderList.Append(sender);
			}

			void AddSnapshotSender(SnapshotSender *sender)
			{
				snapshotSenderList.Append(sender);
			}

			void BeginSinglePlayerGame(void);
			EngineResult BeginMultiplayerGame(bool host);
			void EndGame(void);

			// Opens a client game when none is open and connects to the host. A host that is full refuses; the
			// client asks again for a few seconds before it reports the failure, since a place may come free.
			EngineResult Connect(const NetworkAddress& address);
			void Disconnect(Player *player);
			void DisconnectAll(void);

			// A fresh key for kPlayerNew; an existing key is not replaced, and then null is returned.
			Player *NewPlayer(int32 key);

			// The player that sent from the address: 0.0.0.0 port 1 is the local player, port 0 the server.
			Player *FindPlayer(const NetworkAddress& address) const;

			void SendMessage(int32 key, const Message& message);
			void SendMessageAll(const Message& message, bool local = true);
			void SendMessageClients(const Message& message, const Player *except = nullptr);

			// The journal takes the message over.
			void SendMessageJournal(ControllerMessage *message);

			// False while the previous chat is less than the chat interval old.
			bool SendChatMessage(const char *text);

			void SendConnectionlessMessage(const NetworkAddress& address, const Message& message);
			void BroadcastServerQuery(void);

			// A new empty message of the type, or null; for controller messages the header is read first.
			Message *ConstructEngineMessage(uint32 type, Decompressor& data) const;
			void ProcessMessage(const NetworkAddress& address, Message *message);

			void ReceiveTask(void);
			void SendTask(void);

			// Writes the dotted IPv4 text, and ":port" when asked, into text of at least 22 bytes.
			static char *AddressToString(const NetworkAddress& address, bool includePort, char *text);

			// Digits build the current byte, "." starts the next, ":" switches to the port; others are skipped.
			static NetworkAddress StringToAddress(const char *text);
	};

	KZ_DECLARE_MANAGER(MessageMgr)

	KZ_EXPORT extern MessageMgr *TheMessageMgr;
}
