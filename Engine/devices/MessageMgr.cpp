/*
 * Carries messages between the players of a game: each outgoing message is compressed into packets
 * queued on its player, and received packets are turned back into messages that one dispatcher
 * routes by type. SendTask fills and drains the queues, ReceiveTask feeds the dispatcher, and a
 * message for this machine itself goes straight to the dispatcher without being compressed. The
 * server flag decides which rules apply: a host admits clients and relays chat, voice and names,
 * while a client heeds the server. File transfers use the same queues, with their state kept in
 * the player at the other end.
 */
#include "devices/MessageMgr.h"
#include "core/Application.h"
#include "core/Engine.h"
#include "core/FileMgr.h"
#include "core/Random.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "core/Variables.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/Compressor.h"
#include "devices/NetworkMgr.h"

KZ_DEFINE_MANAGER(MessageMgr, TheMessageMgr)

using namespace Kz;

namespace
{
	// The senders that stand for this machine: the local player, and the player with key -1.
	const NetworkAddress kLocalPlayerAddress = {0, 1};
	// With address 0, FindPlayer tells the two apart by port: 1 gives the local player, 0 the
	// player with the server key.
	const NetworkAddress kServerPlayerAddress = {0, 0};

	// The host counts as one of them, so 8 players means 7 connections in BeginMultiplayerGame.
	constexpr int32 kDefaultMaxPlayers = 8;
	// Shortest time (ms) between two chat messages sent from this machine.
	constexpr int32 kChatInterval = 1000;
	constexpr int32 kDefaultSnapshotInterval = 50;

	// The transport drops a peer that is silent for a few seconds, so every machine of a game sends each of
	// its peers something at least this often; acknowledging it keeps the sender heard in turn.
	constexpr int32 kKeepAliveInterval = 1000;

	// A client sends its info message as soon as its connect is accepted, so a peer that has not joined after
	// this long (ms) never will. Time enough for a few resends.
	constexpr int32 kJoinTimeout = 3000;

	// A client that a full host refuses asks again this often (ms), for this long after it began to connect.
	constexpr int32 kConnectRetryInterval = 250;
	constexpr int32 kConnectRetryTime = 5000;

	// Packet flags of the transport: a datagram that carries file data, counted before more is read.
	constexpr uint32 kFileDataPacketFlag = 1;

	// Keys travel as their low 16 bits and come back sign-extended.
	void WriteKey(Compressor& data, int32 key)
	{
		// A key of -1 travels as 0xFFFF and reads back as -1, but a key above 32767 would come
		// back negative, so keys must stay within 16 signed bits.
		data << (uint16) key;
	}

	int32 ReadKey(Decompressor& data)
	{
		uint16 word = 0;
		data >> word;
		return ((int16) word);
	}

	Application *GetApplication(void)
	{
		return (TheApplication);
	}

	int32 GetNow(void)
	{
		// Without a time manager the clock stands at 0, so deadlines never pass.
		return ((TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0);
	}
}

Message::~Message()
{
}

// A message that is nothing but its type needs neither method: it adds no data to the packet, and
// reading it back succeeds without consuming any.
void Message::Compress(Compressor&) const
{
}

bool Message::Decompress(Decompressor&)
{
	return (true);
}

void ServerQueryMessage::Compress(Compressor& data) const
{
	data << protocolIdentifier;
}

bool ServerQueryMessage::Decompress(Decompressor& data)
{
	data >> protocolIdentifier;
	return (!data.Failed());
}

void PlayerKeyMessage::Compress(Compressor& data) const
{
	WriteKey(data, playerKey);
}

bool PlayerKeyMessage::Decompress(Decompressor& data)
{
	playerKey = ReadKey(data);
	return (!data.Failed());
}

void PlayerNameMessage::Compress(Compressor& data) const
{
	// The key goes first because the base class reads it first; writer and reader must keep the
	// same order, as nothing in the data marks the fields.
	PlayerKeyMessage::Compress(data);
	data.WriteText(playerName, kMaxPlayerNameLength);
}

bool PlayerNameMessage::Decompress(Decompressor& data)
{
	return ((PlayerKeyMessage::Decompress(data)) && (data.ReadText(playerName, kMaxPlayerNameLength)));
}

void ClientInfoMessage::Compress(Compressor& data) const
{
	data.WriteText(playerName, kMaxPlayerNameLength);
}

bool ClientInfoMessage::Decompress(Decompressor& data)
{
	return (data.ReadText(playerName, kMaxPlayerNameLength));
}

// Speaks for the local player, or for key 0 when there is none. The host replaces the key with the
// one it knows the sender by, so what a client writes here decides nothing there.
ChatMessage::ChatMessage(const char *text) : PlayerKeyMessage(kMessageChat, 0)
{
	Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	if (player)
	{
		SetPlayerKey(player->GetPlayerKey());
	}

	Text::CopyText(text, chatText, kMaxChatTextLength);
}

void ChatMessage::Compress(Compressor& data) const
{
	PlayerKeyMessage::Compress(data);
	data.WriteText(chatText, kMaxChatTextLength);
}

bool ChatMessage::Decompress(Decompressor& data)
{
	return ((PlayerKeyMessage::Decompress(data)) && (data.ReadText(chatText, kMaxChatTextLength)));
}

VoiceChatMessage::VoiceChatMessage() : PlayerKeyMessage(kMessageVoiceChat, 0)
{
	// A lost or late voice packet holds up nothing behind it. The flags also keep voice out of
	// packets with reliable messages, since Append only joins messages of equal delivery.
	SetMessageFlags(kMessageUnreliable | kMessageUnordered);
	samplePosition = 0;
	blockCount = 0;
	dataSize = 0;
}

VoiceChatMessage::VoiceChatMessage(int32 key, uint32 position, int32 blocks, int32 size, const void *data) : PlayerKeyMessage(kMessageVoiceChat, key)
{
	SetMessageFlags(kMessageUnreliable | kMessageUnordered);
	samplePosition = position;
	blockCount = blocks;
	// Limits the size to the array before the copy. A size of 0 can be built and sent, but the
	// receiver's Decompress refuses it.
	dataSize = (size < 0) ? 0 : ((size > kMaxVoiceDataSize) ? kMaxVoiceDataSize : size);
	memcpy(voiceData, data, dataSize);
}

void VoiceChatMessage::Compress(Compressor& data) const
{
	PlayerKeyMessage::Compress(data);
	data << samplePosition << (uint8) blockCount << (uint16) dataSize;
	for (int32 a = 0; a < dataSize; a++)
	{
		data << voiceData[a];
	}
}

bool VoiceChatMessage::Decompress(Decompressor& data)
{
	uint8 blocks = 0;
	uint16 size = 0;
	PlayerKeyMessage::Decompress(data);
	data >> samplePosition >> blocks >> size;
	// One test covers the key and the three fields read so far. The size must be checked here,
	// before the loop below fills the fixed array with that many bytes.
	if ((data.Failed()) || (blocks < 1) || (blocks > kMaxVoiceBlockCount) || (size < 1) || (size > kMaxVoiceDataSize))
	{
		return (false);
	}

	blockCount = blocks;
	dataSize = size;
	for (int32 a = 0; a < dataSize; a++)
	{
		data >> voiceData[a];
	}

	if (data.Failed())
	{
		return (false);
	}

	// Decoding trusts the blocks to fill the data exactly.
	int32 position = 0;
	// Each block is a count byte followed by that many bytes. With 12 bytes in two blocks of 4 and
	// 6, position goes 0, 5, 12 and the message is accepted; with 13 bytes it would end one short
	// and be refused.
	for (int32 b = 0; b < blockCount; b++)
	{
		// A block that claims more than is left puts position past the data. The count is then
		// taken as 0 instead of being read from beyond it, and the message fails here or, after
		// the last block, at the final comparison.
		int32 count = (position < dataSize) ? voiceData[position] : 0;
		if ((count < 1) || (count > kVoiceBlockSamples))
		{
			return (false);
		}

		position += count + 1;
	}

	return (position == dataSize);
}

void FileNameMessage::Compress(Compressor& data) const
{
	data.WriteText(fileName, kMaxTransferNameLength);
}

bool FileNameMessage::Decompress(Decompressor& data)
{
	return (data.ReadText(fileName, kMaxTransferNameLength));
}

void FileBeginMessage::Compress(Compressor& data) const
{
	data << fileSize;
	FileNameMessage::Compress(data);
}

bool FileBeginMessage::Decompress(Decompressor& data)
{
	data >> fileSize;
	return ((!data.Failed()) && (FileNameMessage::Decompress(data)));
}

void FileStatusMessage::Compress(Compressor& data) const
{
	data << (uint8) transferStatus;
}

bool FileStatusMessage::Decompress(Decompressor& data)
{
	uint8 status = 0;
	data >> status;
	transferStatus = status;
	// Only the two failures are accepted from a peer. EndReceiveFile takes the status as the
	// outcome of the transfer, so another value, such as completion, must not get that far.
	return ((!data.Failed()) && ((status == kTransferOpenFailed) || (status == kTransferReadFailed)));
}

FileDataMessage::FileDataMessage() : Message(kMessageFileData, kMessageOwnPacket)
{
	dataSize = 0;
}

// Asks for a packet of its own, so each chunk is sent alone and its packet can be counted as file
// data by the network manager.
FileDataMessage::FileDataMessage(int32 size, const void *data) : Message(kMessageFileData, kMessageOwnPacket)
{
	dataSize = (size < 0) ? 0 : ((size > kFileDataChunkSize) ? kFileDataChunkSize : size);
	memcpy(fileData, data, dataSize);
}

void FileDataMessage::Compress(Compressor& data) const
{
	// The size travels in one byte, so kFileDataChunkSize must not exceed 255.
	data << (uint8) dataSize;
	for (int32 a = 0; a < dataSize; a++)
	{
		data << fileData[a];
	}
}

bool FileDataMessage::Decompress(Decompressor& data)
{
	uint8 size = 0;
	data >> size;
	if ((data.Failed()) || (size > kFileDataChunkSize))
	{
		return (false);
	}

	dataSize = size;
	for (int32 a = 0; a < dataSize; a++)
	{
		data >> fileData[a];
	}

	return (!data.Failed());
}

ControllerMessage::ControllerMessage(uint32 type, int32 index) : Message(kMessageController)
{
	controllerMessageType = type;
	controllerIndex = index;
}

void ControllerMessage::Compress(Compressor& data) const
{
	// ConstructEngineMessage reads these two fields back in this order and with these widths, so
	// the type must fit in 8 bits and the index in 16.
	data << (uint8) controllerMessageType << (uint16) controllerIndex;
}

// The type and index are already consumed when this runs, because they were needed to choose the
// message's class. A derived message reads only what it wrote after them.
bool ControllerMessage::Decompress(Decompressor&)
{
	return (true);
}

bool ControllerMessage::OverridesMessage(const ControllerMessage *) const
{
	return (false);
}

// A packet is a count byte, then for each message a type byte and its data; no lengths are stored.
// A first message of 10 bytes gives a packet of 12, and appending one of 5 makes it 18. The size
// is not checked here, so the caller must keep it within kMaxMessageDataSize.
MessagePacket::MessagePacket(uint32 flags, uint32 type, const uint8 *data, uint32 size)
{
	deliveryFlags = flags & kMessageDeliveryMask;
	fileDataFlag = (type == kMessageFileData);
	closedFlag = ((flags & kMessageOwnPacket) != 0);
	messageCount = 1;
	packetData[0] = 1;
	packetData[1] = (uint8) type;
	memcpy(packetData + 2, data, size);
	packetSize = size + 2;
}

bool MessagePacket::Append(uint32 flags, uint32 type, const uint8 *data, uint32 size)
{
	// The whole packet goes out by one send call, so its messages must share one kind of delivery.
	// A message that wants its own packet neither joins another nor lets one join it.
	if ((closedFlag) || (flags & kMessageOwnPacket) || ((flags & kMessageDeliveryMask) != deliveryFlags))
	{
		return (false);
	}

	// The extra byte is the type in front of the data. The message limit must also fit the single
	// count byte.
	if ((messageCount >= kMaxPacketMessageCount) || (packetSize + size + 1 > kMaxMessagePayloadSize))
	{
		return (false);
	}

	packetData[packetSize] = (uint8) type;
	memcpy(packetData + packetSize + 1, data, size);
	packetSize += size + 1;
	// The count at the front is kept current with each append, so the packet can be sent at any
	// moment without a closing step.
	packetData[0] = (uint8) ++messageCount;
	fileDataFlag |= (type == kMessageFileData);
	return (true);
}

Player::Player(int32 key)
{
	transferProc = nullptr;
	transferCookie = nullptr;
	chatSound = nullptr;
	chatStreamer = nullptr;
	chatVolume = 1.0F;
	playerKey = key;
	playerAddress = NetworkAddress{0, 0};
	// The flag opens the player's queue for the current SendTask; it is raised there and dropped
	// when the transport is full.
	sendFlag = false;
	// On a host this stays false until the client's info arrives; until then the player is left
	// out of messages to all clients.
	joinedFlag = false;
	playerName[0] = 0;
	sendFileSize = 0;
	receiveFileSize = 0;
	// Also serves as the idle state: an announced file is accepted only while the status is
	// kTransferRequested.
	transferStatus = kTransferComplete;
	receiveFileName[0] = 0;
	requestFileName[0] = 0;
}

Player::~Player()
{
	// Deletes a half-received file and tells the transfer callback. The callback still gets this
	// player, but whatever a derived class added to it is already destroyed.
	EndReceiveFile(kTransferAborted);
	if (chatSound)
	{
		chatSound->Release();
	}
}

SoundGroup *Player::GetChatSoundGroup(void) const
{
	return (static_cast<SoundGroup *>(chatSoundGroup.GetTarget()));
}

// Builds the sound and its stream completely before touching the current ones, so a failure
// returns null and leaves an earlier stream playing.
ChatStreamer *Player::ConstructChatStreamer(void)
{
	if (!TheSoundMgr)
	{
		return (nullptr);
	}

	Sound *sound = new Sound;
	ChatStreamer *streamer = new ChatStreamer;
	if ((!sound) || (!streamer))
	{
		delete sound;
		delete streamer;
		return (nullptr);
	}

	sound->SetSoundGroup(GetChatSoundGroup());
	sound->SetVolume(chatVolume);
	// When this fails the streamer is still this method's to delete. Once it has succeeded, the
	// later paths release the sound alone.
	if (sound->Stream(streamer) != kEngineOkay)
	{
		delete streamer;
		delete sound;
		return (nullptr);
	}

	if (sound->Play() != kEngineOkay)
	{
		sound->Release();
		return (nullptr);
	}

	// The old sound goes only now that its successor plays.
	if (chatSound)
	{
		chatSound->Release();
	}

	chatSound = sound;
	chatStreamer = streamer;
	return (streamer);
}

void Player::SetChatSoundGroup(SoundGroup *group)
{
	// Kept for streams built later; a sound that exists already has to be told separately.
	chatSoundGroup.SetTarget(group);
	if (chatSound)
	{
		chatSound->SetSoundGroup(group);
		chatSound->SetUpdateFlags(chatSound->GetUpdateFlags() | kSoundUpdateVolume);
	}
}

void Player::SetChatVolume(float volume)
{
	// Remembered even without a sound, since ConstructChatStreamer applies it to the next one.
	chatVolume = volume;
	if (chatSound)
	{
		chatSound->SetVolume(volume);
		chatSound->SetUpdateFlags(chatSound->GetUpdateFlags() | kSoundUpdateVolume);
	}
}

void Player::SendMessage(const Message& message)
{
	// The local player has no connection, so its message is handled at once, inside this call. The
	// caller must expect the effects, callbacks included, before it returns.
	if ((TheMessageMgr) && (TheMessageMgr->GetLocalPlayer() == this))
	{
		// A local message is never changed by its processing: only messages of remote senders are.
		TheMessageMgr->ProcessMessage(kLocalPlayerAddress, const_cast<Message *>(&message));
		return;
	}

	uint8 buffer[kMaxMessageDataSize];
	Compressor compressor(buffer, sizeof(buffer));
	message.Compress(compressor);
	// A message too large for the buffer is dropped without notice, because half a message could
	// not be read at the other end.
	if (!compressor.Overflowed())
	{
		QueuePacket(message.GetMessageFlags(), message.GetMessageType(), buffer, compressor.GetSize());
	}
}

// Tries only the last packet, so messages are never moved ahead of earlier ones. Two small
// reliable messages, a file chunk and another small reliable message make three packets.
void Player::QueuePacket(uint32 flags, uint32 type, const uint8 *data, uint32 size)
{
	MessagePacket *last = packetList.Last();
	if ((last) && (last->Append(flags, type, data, size)))
	{
		return;
	}

	MessagePacket *packet = new MessagePacket(flags, type, data, size);
	if (packet)
	{
		packetList.Append(packet);
	}
}

// Sends the first packet of the queue, which must not be empty. True means that the packet has
// left the queue, whether it was sent or failed; false means that it waits.
bool Player::SendPacket(void)
{
	MessagePacket *packet = packetList.First();
	EngineResult result = kNetworkNoConnection;
	if (TheNetworkMgr)
	{
		// Reliable is the default, and the unordered flag counts only together with the unreliable
		// one.
		if ((packet->deliveryFlags & kMessageUnreliable) == 0)
		{
			result = TheNetworkMgr->SendReliablePacket(playerAddress, packet->packetSize, packet->packetData, (packet->fileDataFlag) ? kFileDataPacketFlag : 0);
		}
		else if ((packet->deliveryFlags & kMessageUnordered) == 0)
		{
			result = TheNetworkMgr->SendUnreliablePacket(playerAddress, packet->packetSize, packet->packetData);
		}
		else
		{
			result = TheNetworkMgr->SendUnorderedPacket(playerAddress, packet->packetSize, packet->packetData);
		}
	}

	// Only a full buffer keeps the packet for later. Clearing the flag ends this player's turn
	// until the next SendTask. After any other failure the packet is deleted, so the queue of a
	// dead connection does not hold up the sending loop.
	if (result == kNetworkBufferFull)
	{
		sendFlag = false;
		return (false);
	}

	delete packet;
	return (true);
}

void Player::RequestFile(const char *name)
{
	// One file at a time comes from a player, and a request during a transfer is ignored without a
	// callback. A request not yet answered can be replaced by a new one.
	if (receiveFile.IsOpen())
	{
		return;
	}

	receiveFileSize = 0;
	if (ResourceMgr::CheckResourceName(name) != kEngineOkay)
	{
		// A bad name fails here, before anything is sent, and is reported through the same
		// callback as a failed transfer.
		transferStatus = kTransferWriteFailed;
		if (transferProc)
		{
			(*transferProc)(this, transferCookie);
		}

		return;
	}

	// The name and the status must be in place before an answer comes: BeginReceiveFile compares
	// the announced name with this one and refuses a file in any other state.
	Text::CopyText(name, requestFileName, kMaxTransferNameLength);
	transferStatus = kTransferRequested;
	SendMessage(FileRequestMessage(name));
}

void Player::SendFile(const char *name)
{
	// One file at a time goes to a player; a request that arrives meanwhile gets no answer.
	if (sendFile.IsOpen())
	{
		return;
	}

	// The name comes from the peer: it must stay inside the program's folder, and only what the game offers
	// is served (never the log, the settings or the saves by accident).
	const Application *application = GetApplication();
	if ((ResourceMgr::CheckResourceName(name) != kEngineOkay) || (!application) || (!application->PublishesFile(name, this))
			|| (sendFile.Open(name, kFileReadOnly) != kEngineOkay))
	{
		SendMessage(FileStatusMessage(kTransferOpenFailed));
		return;
	}

	// The size is fixed here and announced before the data. SendTask sends the chunks later, and
	// for an empty file it sends none and just closes it.
	sendFileSize = sendFile.GetSize();
	SendMessage(FileBeginMessage(sendFileSize, name));

	char address[32];
	String<0> text("Sending file ");
	text += name;
	text += " to ";
	text += MessageMgr::AddressToString(playerAddress, true, address);
	Engine::Report(text, kReportLog | kReportPlainText);
}

void Player::BeginReceiveFile(uint32 size, const char *name)
{
	if (receiveFile.IsOpen())
	{
		return;
	}

	// Nobody asked for this file, so the peer is told to stop before it sends the data.
	if (transferStatus != kTransferRequested)
	{
		SendMessage(FileCancelMessage());
		return;
	}

	// The file is written under the name that was asked for, never under one that the peer chooses.
	if ((!Text::CompareText(name, requestFileName)) || (receiveFile.Open(requestFileName, kFileCreate) != kEngineOkay))
	{
		FailReceiveFile();
		return;
	}

	receiveFileSize = size;
	// EndReceiveFile deletes an unfinished file by this name, so it is set only once the file has
	// been created.
	Text::CopyText(requestFileName, receiveFileName, kMaxTransferNameLength);

	// No data follows for an empty file, so it is complete now.
	if (size == 0)
	{
		receiveFile.Close();
		transferStatus = kTransferComplete;
		if (transferProc)
		{
			(*transferProc)(this, transferCookie);
		}
	}
}

void Player::ReceiveFileData(const FileDataMessage *message)
{
	// Chunks that were on their way when the transfer ended find no open file and are ignored.
	if (!receiveFile.IsOpen())
	{
		return;
	}

	// More data than announced would grow the file without end.
	uint32 size = (uint32) message->GetDataSize();
	// With 1000 bytes announced and 900 written, a chunk of 200 exceeds the 100 left and fails the
	// transfer. This test also keeps the position from passing the size, so the unsigned
	// subtraction cannot wrap.
	if ((size > receiveFileSize - receiveFile.GetPosition()) || (receiveFile.Write(message->GetFileData(), size) != kEngineOkay))
	{
		FailReceiveFile();
		return;
	}

	if (receiveFile.GetPosition() == receiveFileSize)
	{
		receiveFile.Close();
		transferStatus = kTransferComplete;
		if (transferProc)
		{
			(*transferProc)(this, transferCookie);
		}
	}
}

void Player::FailReceiveFile(void)
{
	// The cancel is queued before the callback runs. The callback may request another file, and a
	// cancel queued after that request would stop the new transfer at the peer.
	SendMessage(FileCancelMessage());
	EndReceiveFile(kTransferWriteFailed);
}

void Player::EndReceiveFile(int32 status)
{
	// An open file is incomplete, so it is closed and deleted. A transfer that was requested but
	// never began has no file yet and only changes its status. In any other state nothing is under
	// way, and the callback stays silent.
	if (receiveFile.IsOpen())
	{
		receiveFile.Close();
		FileMgr::DeleteFile(receiveFileName);
	}
	else if (transferStatus != kTransferRequested)
	{
		return;
	}

	transferStatus = status;
	if (transferProc)
	{
		(*transferProc)(this, transferCookie);
	}
}

// Queues one burst of at most kFileDataChunkCount chunks; SendTask asks for the next when the
// network manager holds no file packets for this player. The file closes as soon as its last chunk
// is queued, not when it arrives.
void Player::SendFileData(void)
{
	for (int32 chunk = 0; chunk < kFileDataChunkCount; chunk++)
	{
		uint32 remaining = sendFileSize - sendFile.GetPosition();
		if (remaining == 0)
		{
			break;
		}

		uint8 buffer[kFileDataChunkSize];
		uint32 size = (remaining < (uint32) kFileDataChunkSize) ? remaining : (uint32) kFileDataChunkSize;
		if (sendFile.Read(buffer, size) != kEngineOkay)
		{
			// The receiver ends its transfer on this status and deletes what it has, so no further
			// chunk may follow.
			SendMessage(FileStatusMessage(kTransferReadFailed));
			sendFile.Close();
			return;
		}

		SendMessage(FileDataMessage((int32) size, buffer));
	}

	if (sendFile.GetPosition() >= sendFileSize)
	{
		sendFile.Close();
	}
}

void Player::CancelSendFile(void)
{
	// Chunks already queued are still sent; the receiver ignores them while it has no file open.
	sendFile.Close();
}

// A one-way path for voice: the host passes what the first player says to the second while the
// channel is enabled. Talking both ways takes two channels.
Channel::Channel(Player *from, Player *to) : GraphEdge<Player, Channel>(from, to)
{
	enabledFlag = true;
}

MessageMgr::MessageMgr()
{
	serverFlag = false;
	multiplayerFlag = false;
	synchronizedFlag = false;
	maxPlayers = kDefaultMaxPlayers;
	chatCountdown = 0;
	chatInterval = kChatInterval;
	snapshotCountdown = 0;
	snapshotInterval = kDefaultSnapshotInterval;
	inverseSnapshotInterval = 1.0F / (float) kDefaultSnapshotInterval;
	keepAliveCountdown = kKeepAliveInterval;
	connectAddress = NetworkAddress{0, 0};
	connectDeadline = 0;
	connectRetryTime = 0;
	connectRetryFlag = false;

	playerConstructor = nullptr;
	playerConstructorCookie = nullptr;
	controllerMessageConstructor = nullptr;
	controllerMessageReceiver = nullptr;
	controllerMessageCookie = nullptr;
}

MessageMgr::~MessageMgr()
{
	playerMap.Purge();
	journalList.Purge();
}

EngineResult MessageMgr::Construct(void)
{
	// The manager starts as its own server without a network. There is no local player until one
	// of the Begin methods makes it.
	SetSinglePlayerFlags();
	maxPlayers = kDefaultMaxPlayers;
	chatCountdown = 0;
	chatInterval = kChatInterval;
	SetSnapshotInterval(kDefaultSnapshotInterval);
	snapshotCountdown = snapshotInterval;

	if (TheNetworkMgr)
	{
		TheNetworkMgr->SetEventProc(&HandleNetworkEvent, this);
	}

	if (TheEngine)
	{
		TheEngine->InitVariable("gameName", "Game", kVariablePermanent);
		TheEngine->InitVariable("playerName", "Player", kVariablePermanent, &HandlePlayerNameChange, this);
		// The text repeats kDefaultMaxPlayers, so the two must be changed together.
		TheEngine->InitVariable("maxPlayers", "8", kVariablePermanent, &HandleMaxPlayersChange, this);
	}

	return (kEngineOkay);
}

void MessageMgr::Destruct(void)
{
	DisconnectAll();
	// Still needed after DisconnectAll, which returns early and keeps the players when a client
	// has no server.
	PurgePlayers();
	journalList.Purge();
	// The senders are only taken off the lists, while the journal's messages are destroyed, as the
	// journal owns them.
	stateSenderList.RemoveAll();
	snapshotSenderList.RemoveAll();

	if (TheNetworkMgr)
	{
		TheNetworkMgr->SetEventProc(nullptr, nullptr);
	}

	// The variables outlive this manager; their callbacks must not.
	if (TheEngine)
	{
		static const char *const variableName[2] = {"playerName", "maxPlayers"};
		for (const char *name : variableName)
		{
			Variable *variable = TheEngine->GetVariable(name);
			if (variable)
			{
				variable->SetVariableProc(nullptr, nullptr);
			}
		}
	}
}

// Asks the server for the new name instead of setting it here. On a host the request is handled at
// once; a client's own player is renamed when the server sends the change back.
void MessageMgr::HandlePlayerNameChange(Variable *variable, void *cookie)
{
	MessageMgr *manager = static_cast<MessageMgr *>(cookie);
	Player *player = manager->GetLocalPlayer();
	if ((player) && (!Text::CompareText(player->GetPlayerName(), variable->GetValue())))
	{
		manager->SendMessage(kPlayerServer, NameMessage(player->GetPlayerKey(), variable->GetValue()));
	}
}

void MessageMgr::HandleMaxPlayersChange(Variable *variable, void *cookie)
{
	static_cast<MessageMgr *>(cookie)->SetMaxPlayers(Text::StringToInteger(variable->GetValue()));
}

const char *MessageMgr::GetPlayerNameSetting(void) const
{
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable("playerName") : nullptr;
	return ((variable) ? variable->GetValue() : "Player");
}

// A single player game is a host without a network: it takes the host's branches, is synchronized
// from the start, and sends no pings and answers no queries because the multiplayer flag is off.
void MessageMgr::SetSinglePlayerFlags(void)
{
	serverFlag = true;
	multiplayerFlag = false;
	synchronizedFlag = true;
	connectRetryFlag = false;
}

void MessageMgr::SetSnapshotInterval(int32 interval)
{
	snapshotInterval = interval;
	// An interval of 50 gives 0.02. Zero or less gives 0 instead of a division by zero.
	inverseSnapshotInterval = (interval > 0) ? 1.0F / (float) interval : 0.0F;
}

void MessageMgr::PurgePlayers(void)
{
	playerMap.Purge();
}

Player *MessageMgr::NewPlayer(int32 key)
{
	if (key == kPlayerNew)
	{
		// Draws again until the key is free. Drawn keys must be positive, because a key above 0 is
		// how the rest of the code recognizes a client.
		do
		{
			key = (int32) Math::Random(32767) + 1;
		} while (GetPlayer(key));
	}

	Player *player = (playerConstructor) ? (*playerConstructor)(key, playerConstructorCookie) : new Player(key);
	// The map refuses a key that is already taken. The new player is then deleted, and the caller
	// gets null rather than the existing player.
	if ((player) && (!playerMap.Insert(player)))
	{
		delete player;
		return (nullptr);
	}

	return (player);
}

// A real address is compared with those of the players and gives null when it is unknown. Address
// 0 never reaches that loop, so players without a connection, whose address is 0, are not matched
// by it.
Player *MessageMgr::FindPlayer(const NetworkAddress& address) const
{
	if (address.address != 0)
	{
		for (Player *player = playerMap.First(); player; player = player->MapElement<Player>::Next())
		{
			if (player->playerAddress == address)
			{
				return (player);
			}
		}

		return (nullptr);
	}

	if (address.port == kLocalPlayerAddress.port)
	{
		return (GetLocalPlayer());
	}

	return ((address.port == kServerPlayerAddress.port) ? GetPlayer(kPlayerServer) : nullptr);
}

void MessageMgr::BeginSinglePlayerGame(void)
{
	if (TheNetworkMgr)
	{
		TheNetworkMgr->Terminate();
	}

	PurgePlayers();
	SetSinglePlayerFlags();

	Player *player = NewPlayer(kPlayerServer);
	if (player)
	{
		player->SetPlayerName(GetPlayerNameSetting());
		localPlayer.SetTarget(player);
	}
}

// Ends the current game whether or not the new one starts. It needs a network manager; on failure
// it returns to the single player flags, with no players left.
EngineResult MessageMgr::BeginMultiplayerGame(bool host)
{
	TheNetworkMgr->Terminate();
	PurgePlayers();
	connectRetryFlag = false;
	// These limits are set before Initialize. A client passes 0, so that nobody can connect to it.
	TheNetworkMgr->SetMaxConnections((host) ? maxPlayers - 1 : 0);
	TheNetworkMgr->SetJoinTimeout((host) ? kJoinTimeout : 0);

	EngineResult result = TheNetworkMgr->Initialize();
	if (result != kEngineOkay)
	{
		SetSinglePlayerFlags();
		return (result);
	}

	serverFlag = host;
	multiplayerFlag = true;
	synchronizedFlag = host;

	// A client starts with key 0 and keeps it until the host's key assignment arrives.
	Player *player = NewPlayer((host) ? kPlayerServer : 0);
	if (player)
	{
		player->SetPlayerName(GetPlayerNameSetting());
		localPlayer.SetTarget(player);
	}

	snapshotCountdown = snapshotInterval;
	keepAliveCountdown = kKeepAliveInterval;
	return (kEngineOkay);
}

// Closes the connections but leaves the network manager initialized; the Begin methods terminate
// it.
void MessageMgr::EndGame(void)
{
	DisconnectAll();
	PurgePlayers();
	journalList.Purge();
	SetSinglePlayerFlags();
}

// Success means only that an attempt has begun. Its outcome arrives later through
// HandleNetworkEvent, as an accept or a failure.
EngineResult MessageMgr::Connect(const NetworkAddress& address)
{
	if (!multiplayerFlag)
	{
		EngineResult result = BeginMultiplayerGame(false);
		if (result != kEngineOkay)
		{
			return (result);
		}
	}

	connectAddress = address;
	// Counted from this call; the retries made by ReceiveTask do not extend it.
	connectDeadline = AddTime(GetNow(), kConnectRetryTime);
	connectRetryFlag = false;
	TheNetworkMgr->Connect(address);
	return (kEngineOkay);
}

void MessageMgr::Disconnect(Player *player)
{
	if ((!player) || (player == GetLocalPlayer()))
	{
		return;
	}

	// A host can drop any client. A client has a connection to the server alone, so for other
	// players nothing happens, and leaving the server removes all players, its own included.
	if (serverFlag)
	{
		if (TheNetworkMgr)
		{
			TheNetworkMgr->Disconnect(player->playerAddress);
		}

		delete player;
	}
	else if (player->playerKey == kPlayerServer)
	{
		connectRetryFlag = false;
		if (TheNetworkMgr)
		{
			TheNetworkMgr->Disconnect(player->playerAddress);
		}

		PurgePlayers();
	}
}

void MessageMgr::DisconnectAll(void)
{
	connectRetryFlag = false;
	if (serverFlag)
	{
		for (Player *player = playerMap.First(); player; player = player->MapElement<Player>::Next())
		{
			// Positive keys are the clients; the host's own player has no connection to close.
			if ((player->playerKey > 0) && (TheNetworkMgr))
			{
				TheNetworkMgr->Disconnect(player->playerAddress);
			}
		}
	}
	else
	{
		Player *server = GetPlayer(kPlayerServer);
		// Without a server there is nothing to leave, and the client keeps its own player.
		if (!server)
		{
			return;
		}

		if (TheNetworkMgr)
		{
			TheNetworkMgr->Disconnect(server->playerAddress);
		}
	}

	PurgePlayers();
}

// The buffer must hold kMaxMessageDataSize bytes. The size is written even when the message did
// not fit, so it may be used only after true is returned.
bool MessageMgr::CompressMessage(const Message& message, uint8 *buffer, uint32 *size)
{
	Compressor compressor(buffer, kMaxMessageDataSize);
	message.Compress(compressor);
	*size = compressor.GetSize();
	return (!compressor.Overflowed());
}

void MessageMgr::QueueForClients(const Message& message, const Player *except)
{
	// The message is compressed once, and the same bytes are queued for each client.
	uint8 buffer[kMaxMessageDataSize];
	uint32 size = 0;
	if (!CompressMessage(message, buffer, &size))
	{
		return;
	}

	// A client hears what is meant for every player only once it has joined: until then it is no player of
	// the game, and what it is due arrives in the join handshake (the journal among it), once.
	for (Player *player = playerMap.First(); player; player = player->MapElement<Player>::Next())
	{
		if ((player->playerKey > 0) && (player->joinedFlag) && (player != except))
		{
			player->QueuePacket(message.GetMessageFlags(), message.GetMessageType(), buffer, size);
		}
	}
}

void MessageMgr::SendMessage(int32 key, const Message& message)
{
	// A player with the key comes before the special meanings below. A message to the server
	// therefore normally goes through the server's player, and the last case serves a host that
	// has none.
	Player *player = GetPlayer(key);
	if (player)
	{
		player->SendMessage(message);
		return;
	}

	switch (key)
	{
		case kPlayerClients:

			SendMessageClients(message, nullptr);
			break;

		case kPlayerAll:

			SendMessageAll(message, true);
			break;

		case kPlayerSelf:

			ProcessMessage(kLocalPlayerAddress, const_cast<Message *>(&message));
			break;

		case kPlayerServer:

			if (serverFlag)
			{
				ProcessMessage(kServerPlayerAddress, const_cast<Message *>(&message));
			}

			break;
	}
}

// On a client the message goes to the server alone, and whether others hear it depends on how the
// host handles its type. The local copy is processed last, inside this call.
void MessageMgr::SendMessageAll(const Message& message, bool local)
{
	if (serverFlag)
	{
		QueueForClients(message, nullptr);
	}
	else
	{
		Player *server = GetPlayer(kPlayerServer);
		if (server)
		{
			server->SendMessage(message);
		}
	}

	if (local)
	{
		ProcessMessage(kLocalPlayerAddress, const_cast<Message *>(&message));
	}
}

void MessageMgr::SendMessageClients(const Message& message, const Player *except)
{
	if (serverFlag)
	{
		QueueForClients(message, except);
	}
}

void MessageMgr::SendMessageJournal(ControllerMessage *message)
{
	// The journal takes ownership, so the message must be allocated with new and not deleted by
	// the caller. ReceiveClientInfo replays the list in this order to each client that joins
	// later.
	journalList.Append(message);
	message->SetMessageFlags(message->GetMessageFlags() | kMessageJournaled);
	SendMessageAll(*message, true);
}

bool MessageMgr::SendChatMessage(const char *text)
{
	// Refused until the interval has run out; the caller learns of it by the result, and the text
	// is not kept.
	if (chatCountdown > 0)
	{
		return (false);
	}

	chatCountdown = chatInterval;
	SendMessageAll(ChatMessage(text), true);
	return (true);
}

void MessageMgr::SendConnectionlessMessage(const NetworkAddress& address, const Message& message)
{
	uint8 buffer[kMaxMessagePayloadSize];
	uint32 size = 0;
	// The first two bytes are left for the count and type, giving the one-message packet that
	// ReceivePacket reads. The payload limit must therefore be at least 2 above the message data
	// limit.
	if (!CompressMessage(message, buffer + 2, &size))
	{
		return;
	}

	buffer[0] = 1;
	buffer[1] = (uint8) message.GetMessageType();
	TheNetworkMgr->SendConnectionlessPacket(address, size + 2, buffer);
}

void MessageMgr::BroadcastServerQuery(void)
{
	NetworkAddress address = {TheNetworkMgr->GetBroadcastAddress(), TheNetworkMgr->GetQueryPort()};
	SendConnectionlessMessage(address, ServerQueryMessage(TheNetworkMgr->GetProtocolIdentifier()));
}

// Snapshots, pings and file data are queued first, so that they leave in the same call that drains
// the queues.
void MessageMgr::SendTask(void)
{
	int32 dt = (TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0;
	if (chatCountdown > 0)
	{
		chatCountdown -= dt;
	}

	snapshotCountdown -= dt;
	if (snapshotCountdown < 0)
	{
		// Starts a full interval instead of making up for lost time, so a long frame sends one
		// snapshot, not several. With an interval of 50 and steps of 20 the countdown goes 30, 10,
		// -10 and sends on the third step.
		snapshotCountdown = snapshotInterval;
		SnapshotSender *sender = snapshotSenderList.First();
		while (sender)
		{
			// Taken beforehand, because a sender may remove itself from the list while it sends.
			SnapshotSender *next = sender->Next();
			sender->SendSnapshot();
			sender = next;
		}
	}

	keepAliveCountdown -= dt;
	if (keepAliveCountdown < 0)
	{
		keepAliveCountdown = kKeepAliveInterval;
		if (multiplayerFlag)
		{
			// A host reaches its joined clients this way and a client its server. Nothing is
			// processed locally.
			SendMessageAll(PingMessage(), false);
		}
	}

	for (Player *player = playerMap.First(); player; player = player->MapElement<Player>::Next())
	{
		// The next burst waits until no earlier file packet is outstanding, so a large file does
		// not pile up in the queue.
		if ((player->sendFile.IsOpen()) && (TheNetworkMgr) && (TheNetworkMgr->GetPacketCount(player->playerAddress, kFileDataPacketFlag) == 0))
		{
			player->SendFileData();
		}

		player->sendFlag = true;
	}

	bool handedOver = true;
	// Each round takes one packet from each player, so a long queue does not starve the others:
	// three packets for A and one for B leave as A, B, A, A. It ends because each send either
	// removes a packet or closes that player's turn.
	while (handedOver)
	{
		handedOver = false;
		for (Player *player = playerMap.First(); player; player = player->MapElement<Player>::Next())
		{
			if ((player->sendFlag) && (!player->packetList.Empty()))
			{
				handedOver |= player->SendPacket();
			}
		}
	}
}

void MessageMgr::ReceiveTask(void)
{
	if (!TheNetworkMgr)
	{
		return;
	}

	// The repeated attempt that RefusedAsFull scheduled. The flag is cleared first, so each
	// refusal leads to one new attempt.
	if ((connectRetryFlag) && (TimeDifference(GetNow(), connectRetryTime) >= 0))
	{
		connectRetryFlag = false;
		TheNetworkMgr->Connect(connectAddress);
	}

	TheNetworkMgr->NetworkTask();

	// Room for a terminator after the largest payload.
	uint8 buffer[kMaxMessagePayloadSize + 1];
	NetworkAddress address;
	uint32 size = 0;
	bool connectionless = false;
	// The manager is tested on each pass because handling a packet runs application code, which
	// may shut the network down.
	while ((TheNetworkMgr) && (TheNetworkMgr->ReceivePacket(&address, &size, buffer, &connectionless) == kEngineOkay))
	{
		buffer[size] = 0;
		ReceivePacket(address, buffer, size, connectionless);
	}
}

void MessageMgr::ReceivePacket(const NetworkAddress& address, const uint8 *data, uint32 size, bool connectionless)
{
	int32 count = (size > 0) ? data[0] : 0;
	if ((count == 0) || (count > kMaxPacketMessageCount))
	{
		return;
	}

	uint32 position = 1;
	for (int32 a = 0; a < count; a++)
	{
		// The count byte promised more messages than the packet holds; those already read have
		// taken effect.
		if (position >= size)
		{
			return;
		}

		uint32 type = data[position++];
		Decompressor decompressor(data + position, size - position);
		Message *message = ConstructEngineMessage(type, decompressor);
		// An unknown type ends the whole packet: without stored lengths, the start of the next
		// message cannot be found.
		if (!message)
		{
			return;
		}

		if ((!message->Decompress(decompressor)) || (decompressor.Failed()))
		{
			char text[64];
			Text::CopyText("Invalid message: ", text);
			// The prefix has 17 characters and the address needs at most 22 bytes, which fits in
			// 64.
			AddressToString(address, true, text + Text::GetTextLength(text));
			Engine::Report(text);
			delete message;
			return;
		}

		// A connectionless datagram carries no connection's token, so it speaks for nobody, whatever address it
		// names.
		position += decompressor.GetPosition();
		// The sender is looked up anew for each message, since the one before may have removed the
		// player.
		DispatchMessage(address, (connectionless) ? nullptr : FindPlayer(address), message);
		delete message;
	}
}

// Returns a new message that the caller must delete, or null for a type that nobody knows. Types
// not listed here are offered to the application.
Message *MessageMgr::ConstructEngineMessage(uint32 type, Decompressor& data) const
{
	switch (type)
	{
		case kMessagePing: return (new PingMessage);
		case kMessageServerQuery: return (new ServerQueryMessage);
		case kMessagePlayerJoined: return (new PlayerJoinedMessage);
		case kMessagePlayerLeft: return (new PlayerLeftMessage);
		case kMessagePlayerTimedOut: return (new PlayerTimedOutMessage);
		case kMessageClientInfo: return (new ClientInfoMessage);
		case kMessageKeyAssignment: return (new KeyAssignmentMessage);
		case kMessageSynchronize: return (new SynchronizeMessage);
		case kMessageChat: return (new ChatMessage);
		case kMessageVoiceChat: return (new VoiceChatMessage);
		case kMessageName: return (new NameMessage);
		case kMessageFileRequest: return (new FileRequestMessage);
		case kMessageFileBegin: return (new FileBeginMessage);
		case kMessageFileStatus: return (new FileStatusMessage);
		case kMessageFileCancel: return (new FileCancelMessage);
		case kMessageFileData: return (new FileDataMessage);

		case kMessageController:
		{
			if (!controllerMessageConstructor)
			{
				return (nullptr);
			}

			uint8 controllerType = 0;
			uint16 index = 0;
			// Read here because the callback needs both to choose a class. The callback's message
			// then continues from this point in the same data.
			data >> controllerType >> index;
			if (data.Failed())
			{
				return (nullptr);
			}

			return ((*controllerMessageConstructor)(controllerType, index, data, controllerMessageCookie));
		}
	}

	Application *application = GetApplication();
	return ((application) ? application->ConstructMessage(type, data) : nullptr);
}

// True for the local player too, so that messages this machine processes itself pass the same
// tests as the server's.
bool MessageMgr::ServerSender(const Player *sender) const
{
	return ((sender) && ((sender == GetLocalPlayer()) || (sender->playerKey == kPlayerServer)));
}

void MessageMgr::ProcessMessage(const NetworkAddress& address, Message *message)
{
	DispatchMessage(address, FindPlayer(address), message);
}

void MessageMgr::DispatchMessage(const NetworkAddress& address, Player *sender, Message *message)
{
	Application *application = GetApplication();
	uint32 type = message->GetMessageType();

	// The host acts on nothing a client sends before it has joined but the info that joins it.
	if ((serverFlag) && (sender) && (sender != GetLocalPlayer()) && (!sender->joinedFlag) && (type != kMessageClientInfo))
	{
		// A null sender gets past this test, so each case below has to cope with one.
		return;
	}

	switch (type)
	{
		case kMessagePing:

			return;

		case kMessageServerQuery:

			if ((serverFlag) && (multiplayerFlag) && (TheNetworkMgr) && (application))
			{
				// A query from a program with another protocol identifier goes unanswered.
				// Otherwise the application decides on the reply.
				if (static_cast<const ServerQueryMessage *>(message)->GetProtocolIdentifier() == TheNetworkMgr->GetProtocolIdentifier())
				{
					application->HandleConnectionEvent(kConnectionQueryReceived, address, nullptr);
				}
			}

			return;

		case kMessagePlayerJoined:
		case kMessagePlayerLeft:
		case kMessagePlayerTimedOut:
		case kMessageKeyAssignment:
		case kMessageSynchronize:

			// What these say about the game only the server may say.
			if (ServerSender(sender))
			{
				ProcessKeyMessage(message, sender);
			}

			return;

		case kMessageClientInfo:

			if ((serverFlag) && (sender) && (sender != GetLocalPlayer()))
			{
				ReceiveClientInfo(static_cast<const ClientInfoMessage *>(message), sender);
			}

			return;

		case kMessageChat:

			ReceiveChat(static_cast<ChatMessage *>(message), sender);
			return;

		case kMessageVoiceChat:

			ReceiveVoiceChat(static_cast<VoiceChatMessage *>(message), sender);
			return;

		case kMessageName:

			ReceiveName(static_cast<NameMessage *>(message), sender);
			return;

		case kMessageFileRequest:
		case kMessageFileBegin:
		case kMessageFileStatus:
		case kMessageFileCancel:
		case kMessageFileData:

			if ((sender) && (sender != GetLocalPlayer()))
			{
				ProcessFileMessage(message, sender);
			}

			return;

		case kMessageController:

			if ((controllerMessageReceiver) && (AcceptControllerMessage(static_cast<ControllerMessage *>(message), sender)))
			{
				(*controllerMessageReceiver)(static_cast<ControllerMessage *>(message), controllerMessageCookie);
			}

			return;
	}

	// Types the engine does not handle end here. The sender is null when the address belongs to no
	// player or the datagram was connectionless.
	if (application)
	{
		application->ReceiveMessage(sender, address, message);
	}
}

bool MessageMgr::AcceptControllerMessage(const ControllerMessage *message, const Player *sender) const
{
	// What controllers do is the host's to say: a client hears it from the server alone, and the host takes
	// from a client only what the game declares a request.
	if ((!serverFlag) || (sender == GetLocalPlayer()))
	{
		return (ServerSender(sender));
	}

	const Application *application = GetApplication();
	return ((sender) && (application) && (application->AcceptClientRequest(message, sender)));
}

void MessageMgr::ProcessKeyMessage(const Message *message, Player *)
{
	Application *application = GetApplication();
	uint32 type = message->GetMessageType();
	if (type == kMessageSynchronize)
	{
		// The host queues this message last in the join handshake, so the client is now up to
		// date.
		synchronizedFlag = true;
		if (application)
		{
			application->HandleGameEvent(kGameSynchronized, nullptr);
		}

		return;
	}

	// The cast holds because DispatchMessage passes five types here, and the four besides
	// kMessageSynchronize carry a player key.
	int32 key = static_cast<const PlayerKeyMessage *>(message)->GetPlayerKey();
	if (type == kMessageKeyAssignment)
	{
		ReceiveKeyAssignment(key);
		return;
	}

	if (type == kMessagePlayerJoined)
	{
		// Only the server's key and the keys it draws name players; the others have meanings of their own.
		if ((key != kPlayerServer) && (key < 1))
		{
			return;
		}

		// The player may exist already: a client makes the server's player when its connect is
		// accepted, and that player gets its name here.
		Player *player = GetPlayer(key);
		if (!player)
		{
			player = NewPlayer(key);
		}

		if (player)
		{
			player->SetPlayerName(static_cast<const PlayerJoinedMessage *>(message)->GetPlayerName());
			if (application)
			{
				application->HandlePlayerEvent(kPlayerJoined, player, nullptr);
			}
		}

		return;
	}

	// Nobody removes this machine's own player but this machine.
	Player *player = GetPlayer(key);
	if ((player) && (player != GetLocalPlayer()))
	{
		RemovePlayer(player, (type == kMessagePlayerLeft) ? kPlayerLeft : kPlayerTimedOut);
	}
}

void MessageMgr::RemovePlayer(Player *player, PlayerEvent event)
{
	Application *application = GetApplication();
	if (application)
	{
		// The event comes before the deletion, so that the application can still read the player.
		// It must not keep the pointer.
		application->HandlePlayerEvent(event, player, nullptr);
	}

	delete player;
}

void MessageMgr::ReceiveKeyAssignment(int32 key)
{
	Player *player = GetLocalPlayer();
	// Only a client takes a key, and only a positive one that no player has yet.
	if ((serverFlag) || (!player) || (key < 1) || (GetPlayer(key)))
	{
		return;
	}

	// The map finds players by key, so the player is taken out while its key changes; changed in
	// place, it could no longer be found.
	playerMap.Remove(player);
	player->playerKey = key;
	playerMap.Insert(player);
}

void MessageMgr::ReceiveClientInfo(const ClientInfoMessage *message, Player *player)
{
	// The handshake runs once per player: a repeated one would announce the player again.
	if (player->joinedFlag)
	{
		return;
	}

	// The peer takes a place only now; when the last one went to another peer meanwhile, it is refused.
	Application *application = GetApplication();
	if ((TheNetworkMgr) && (!TheNetworkMgr->ConfirmJoin(player->playerAddress)))
	{
		// Copied because the event needs the address after the player is gone.
		const NetworkAddress address = player->playerAddress;
		delete player;
		if (application)
		{
			application->HandleConnectionEvent(kConnectionClientClosed, address, nullptr);
		}

		return;
	}

	// Set before the events and messages below, so that anything sent to all clients from now on
	// includes this one.
	player->joinedFlag = true;
	player->SetPlayerName(message->GetPlayerName());

	if (application)
	{
		application->HandlePlayerEvent(kPlayerJoined, player, nullptr);
	}

	// The players of the game are the host's and those that have joined.
	player->SendMessage(KeyAssignmentMessage(player->playerKey));
	// Introduces both sides. With host H, joined client A and newcomer B, B hears of H and A, and
	// A hears of B. The host needs no message, having had its event above, and peers still waiting
	// to join are passed over.
	for (Player *other = playerMap.First(); other; other = other->MapElement<Player>::Next())
	{
		if ((other != player) && ((other->playerKey == kPlayerServer) || (other->joinedFlag)))
		{
			player->SendMessage(PlayerJoinedMessage(other->playerKey, other->playerName));
			if (other->playerKey != kPlayerServer)
			{
				other->SendMessage(PlayerJoinedMessage(player->playerKey, player->playerName));
			}
		}
	}

	if (application)
	{
		application->HandlePlayerEvent(kPlayerInitialized, player, nullptr);
	}

	// Replayed in the order of sending, after the client has been told its key and the other
	// players.
	for (const Message *journaled = journalList.First(); journaled; journaled = journaled->ListElement<Message>::Next())
	{
		player->SendMessage(*journaled);
	}

	StateSender *sender = stateSenderList.First();
	while (sender)
	{
		// Taken beforehand, as a sender may leave the list while it sends its state.
		StateSender *next = sender->Next();
		sender->SendState(player);
		sender = next;
	}

	player->SendMessage(SynchronizeMessage());
}

bool MessageMgr::AcceptPlayerMessage(PlayerKeyMessage *message, const Player *sender) const
{
	if (!serverFlag)
	{
		return (ServerSender(sender));
	}

	if (!sender)
	{
		return (false);
	}

	// A client speaks only for itself, whatever key it wrote.
	if (sender != GetLocalPlayer())
	{
		// The message itself is changed, so what the host relays afterwards names the true sender.
		message->SetPlayerKey(sender->playerKey);
	}

	return (true);
}

void MessageMgr::ReceiveChat(ChatMessage *message, Player *sender)
{
	if (!AcceptPlayerMessage(message, sender))
	{
		return;
	}

	// The host's own chat has already been queued for every client.
	if ((serverFlag) && (sender != GetLocalPlayer()))
	{
		// The sender is left out because SendMessageAll already showed it its own text.
		SendMessageClients(*message, sender);
	}

	Player *player = GetPlayer(message->GetPlayerKey());
	Application *application = GetApplication();
	if ((player) && (application))
	{
		application->HandlePlayerEvent(kPlayerChatReceived, player, message->GetChatText());
	}
}

void MessageMgr::PlayVoice(Player *speaker, const VoiceChatMessage *message)
{
	ChatStreamer *streamer = speaker->GetChatStreamer();
	if (!streamer)
	{
		// The stream is made at the speaker's first voice message. If that fails, this message is
		// dropped and the next one tries again.
		streamer = speaker->ConstructChatStreamer();
	}

	if (streamer)
	{
		streamer->AddVoiceMessage(message);
	}
}

void MessageMgr::ReceiveVoiceChat(VoiceChatMessage *message, Player *sender)
{
	Player *local = GetLocalPlayer();
	if (!serverFlag)
	{
		// Voice reaches a client from the server alone, in the speaker's name.
		Player *speaker = GetPlayer(message->GetPlayerKey());
		// Skips this machine's own voice and speakers it does not know.
		if ((ServerSender(sender)) && (sender != local) && (speaker) && (speaker != local))
		{
			PlayVoice(speaker, message);
		}

		return;
	}

	if (!sender)
	{
		return;
	}

	// The host travels the enabled channels of the speaker. Each speaker heard here keeps a stream of its
	// own, so that two voices at once never share one ring and each keeps its own volume and group.
	message->SetPlayerKey(sender->playerKey);
	// Without an enabled channel nobody hears the speaker. The host's own voice is forwarded to
	// others, but not played here.
	for (Channel *channel = sender->GetFirstOutgoingEdge(); channel; channel = channel->GetNextOutgoingEdge())
	{
		Player *receiver = channel->GetFinishNode();
		if (!channel->Enabled())
		{
			continue;
		}

		if (receiver != local)
		{
			receiver->SendMessage(*message);
		}
		else if (sender != local)
		{
			PlayVoice(sender, message);
		}
	}
}

void MessageMgr::ReceiveName(NameMessage *message, Player *sender)
{
	if (!AcceptPlayerMessage(message, sender))
	{
		return;
	}

	Player *player = GetPlayer(message->GetPlayerKey());
	if (!player)
	{
		return;
	}

	// Saved before the rename, because the event reports the old name along with the player.
	char oldName[kMaxPlayerNameLength + 1];
	Text::CopyText(player->playerName, oldName, kMaxPlayerNameLength);
	player->SetPlayerName(message->GetPlayerName());

	Application *application = GetApplication();
	if (application)
	{
		application->HandlePlayerEvent(kPlayerRenamed, player, oldName);
	}

	// Goes to the renamed client as well, which waits for it to change its own name. On a client
	// this call does nothing.
	SendMessageClients(*message, nullptr);
}

// One player object can send and receive a file at the same time: a request or cancel from the
// peer concerns the file sent to it, the other three the file coming from it.
void MessageMgr::ProcessFileMessage(const Message *message, Player *sender)
{
	switch (message->GetMessageType())
	{
		case kMessageFileRequest:

			sender->SendFile(static_cast<const FileRequestMessage *>(message)->GetFileName());
			break;

		case kMessageFileBegin:
		{
			const FileBeginMessage *begin = static_cast<const FileBeginMessage *>(message);
			sender->BeginReceiveFile(begin->GetFileSize(), begin->GetFileName());
			break;
		}

		case kMessageFileStatus:

			sender->EndReceiveFile(static_cast<const FileStatusMessage *>(message)->GetTransferStatus());
			break;

		case kMessageFileCancel:

			sender->CancelSendFile();
			break;

		case kMessageFileData:

			sender->ReceiveFileData(static_cast<const FileDataMessage *>(message));
			break;
	}
}

void MessageMgr::HandleNetworkEvent(int32 event, const NetworkAddress& address, uint32 value, void *cookie)
{
	MessageMgr *manager = static_cast<MessageMgr *>(cookie);
	Application *application = GetApplication();
	switch (event)
	{
		case kNetworkPeerConnected:
		{
			// A client takes no connections, so only a host sees this.
			if (!manager->serverFlag)
			{
				return;
			}

			Player *player = manager->NewPlayer(kPlayerNew);
			if (!player)
			{
				return;
			}

			// From here on FindPlayer can match the peer's packets to this player, which has a key
			// but has not joined yet.
			player->playerAddress = address;
			if (application)
			{
				application->HandleConnectionEvent(kConnectionClientOpened, address, nullptr);
			}

			return;
		}

		case kNetworkConnectAccepted:
		{
			// A host has no server to join, so an accept that still reaches it is closed again.
			if (manager->serverFlag)
			{
				TheNetworkMgr->Disconnect(address);
				return;
			}

			Player *server = manager->GetPlayer(kPlayerServer);
			if (!server)
			{
				server = manager->NewPlayer(kPlayerServer);
				if (!server)
				{
					return;
				}
			}

			server->playerAddress = address;
			Player *local = manager->GetLocalPlayer();
			// Starts the join handshake: the host answers with the client's key, the players and
			// the state of the game.
			server->SendMessage(ClientInfoMessage((local) ? local->playerName : ""));
			if (application)
			{
				application->HandleConnectionEvent(kConnectionServerAccepted, address, nullptr);
			}

			return;
		}

		case kNetworkPeerClosed:

			manager->PlayerDisconnected(address, false);
			return;

		case kNetworkConnectFailed:

			// While a retry is pending the failure is kept from the application. The value passed
			// on is the reason for the refusal.
			if ((!manager->RefusedAsFull(address, value)) && (application))
			{
				application->HandleConnectionEvent(kConnectionAttemptFailed, address, &value);
			}

			return;

		case kNetworkPeerTimedOut:

			manager->PlayerDisconnected(address, true);
			return;
	}
}

bool MessageMgr::RefusedAsFull(const NetworkAddress& address, uint32 reason)
{
	if (serverFlag)
	{
		return (false);
	}

	// A host refuses a client that comes to join when another took the last place first; the server player
	// made at its accept goes again.
	Player *server = GetPlayer(kPlayerServer);
	if ((server) && (server->playerAddress == address))
	{
		delete server;
	}

	// A place may come free soon: a full host is asked again for a while before the failure is reported.
	int32 now = GetNow();
	// The deadline is tested only on a refusal. One that comes 4900 ms after Connect still
	// schedules a retry for 5150, and if that is refused too, the failure is reported.
	if ((reason == kRefuseFull) && (address == connectAddress) && (TimeDifference(connectDeadline, now) > 0))
	{
		connectRetryFlag = true;
		connectRetryTime = AddTime(now, kConnectRetryInterval);
		return (true);
	}

	return (false);
}

void MessageMgr::PlayerDisconnected(const NetworkAddress& address, bool timedOut)
{
	Player *player = FindPlayer(address);
	if (!player)
	{
		return;
	}

	Application *application = GetApplication();

	// A peer that never joined was announced to nobody, so only its connection's end is reported.
	if ((serverFlag) && (!player->joinedFlag))
	{
		delete player;
		if (application)
		{
			application->HandleConnectionEvent((timedOut) ? kConnectionClientTimedOut : kConnectionClientClosed, address, nullptr);
		}

		return;
	}

	if (serverFlag)
	{
		if (timedOut)
		{
			// The local copy runs ProcessKeyMessage here, which reports the player to the
			// application and deletes it. The pointer must not be used after this call.
			SendMessageAll(PlayerTimedOutMessage(player->playerKey), true);
		}
		else
		{
			SendMessageAll(PlayerLeftMessage(player->playerKey), true);
		}

		if (application)
		{
			application->HandleConnectionEvent((timedOut) ? kConnectionClientTimedOut : kConnectionClientClosed, address, nullptr);
		}
	}
	else if (application)
	{
		// A client only reports the loss; its players stay until the application ends or changes
		// the game.
		application->HandleConnectionEvent((timedOut) ? kConnectionServerTimedOut : kConnectionServerClosed, address, nullptr);
	}
}

// Writes the top byte first and returns the text it was given, so that a call can stand inside an
// expression. The caller provides the room.
char *MessageMgr::AddressToString(const NetworkAddress& address, bool includePort, char *text)
{
	// Four octets of at most 3 digits, dots, a colon and a port of at most 5 digits fit in 22 bytes.
	char *end = text;
	for (int32 shift = 24; shift >= 0; shift -= 8)
	{
		end += Text::IntegerToString((int32) ((address.address >> shift) & 0xFF), end, 3);
		if (shift != 0)
		{
			*end++ = '.';
		}
	}

	if (includePort)
	{
		*end++ = ':';
		end += Text::IntegerToString(address.port, end, 5);
	}

	*end = 0;
	return (text);
}

// Reads leniently and reports no errors: characters other than digits, dots and colons are
// skipped, empty text gives 0, and without a colon the port is 0.
NetworkAddress MessageMgr::StringToAddress(const char *text)
{
	uint32 address = 0;
	uint32 byte = 0;
	uint32 port = 0;
	int32 byteIndex = 0;
	bool portFlag = false;
	for (; *text != 0; text++)
	{
		char c = *text;
		if ((c >= '0') && (c <= '9'))
		{
			// Each part keeps its own width, so a run of digits cannot spill into its neighbours.
			if (portFlag)
			{
				// Only the low 16 bits remain, so 70000 becomes 4464.
				port = (port * 10 + (uint32) (c - '0')) & 0xFFFF;
			}
			else
			{
				// Only the low 8 bits remain, so 300 becomes 44.
				byte = (byte * 10 + (uint32) (c - '0')) & 0xFF;
			}
		}
		else if ((c == '.') && (!portFlag))
		{
			// Three dots complete the upper bytes. At a further dot the part before it is dropped,
			// so the last part given becomes the low byte.
			if (byteIndex < 3)
			{
				address = (address << 8) | byte;
				byteIndex++;
			}

			byte = 0;
		}
		else if (c == ':')
		{
			portFlag = true;
		}
	}

	// The bytes given fill the address from the top.
	address = (address << 8) | byte;
	// For "10.2" one dot was counted and the address is 0x0A02, so a shift by 16 gives 0x0A020000.
	// With all four parts the shift is 0.
	address <<= 8 * (3 - byteIndex);
	return (NetworkAddress{address, (uint16) port});
}
