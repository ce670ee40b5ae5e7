/*
 * Drives a game client from inside a test, sending packets and reading replies over a UDP socket
 * or the in-process loopback queues. WaitFor is the engine of it: the waiting calls go through its
 * loop, which receives, tests a condition, sends what is due and lets the server run. Received
 * datagrams split in HandlePacket: connectionless replies queue up for the request methods, while
 * sequenced ones pass through the netchan to the message parser. Outgoing traffic meets in
 * SendPacket, and SendClientPacket builds the sequenced kind from acknowledgements, unacknowledged
 * commands and movement. Connect must be accepted before sequenced traffic flows, since it sets up
 * the netchan both directions use.
 */
#include "engine/server/tests/TestClient.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/core/CommandText.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/ServerState.h"
#include "game/common/TestGame.h"

namespace TestSupport {
namespace {

// A real client repeats its "disconnect" because nothing retransmits the last packets it sends.
constexpr int kDisconnectPackets = 3;
// How long one round of waiting sleeps on the sockets when no pump runs the server.
constexpr int kIdleMsec = 5;
// The netchan never splits a client's messages: they are far below a fragment.
constexpr int kMaxClientMessage = Net::kFragmentSize - 1;

// Successive clients in one process get different qports, 4096, then 4097 and so on. The mask
// keeps the value within the 16 bits the packet header has for it.
int NextQport() {
  static int next = 0x1000;
  return next++ & 0xFFFF;
}

// Port 0 lets the kernel choose a free port, so several clients can run side by side. The socket
// has to be non-blocking, because ReceivePackets reads until a read fails. Failure is reported
// through an fd that is not valid.
IPC::UniqueFd OpenUdpSocket() {
  IPC::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fd;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = 0;
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) fd.Close();
  return fd;
}

// How the server refuses a connection.
constexpr std::string_view kRefusal = "print\n";

// A text shorter than the prefix simply compares unequal, since substr stops at the end of the
// text.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The length test comes first so that memcmp compares received bytes and not what lies beyond them
// in the buffer.
bool IsOutOfBand(const msg_t& message) {
  return message.cursize >= Net::kOOBHeaderLength &&
         std::memcmp(message.data, Net::OOBHeader().data(), Net::kOOBHeaderLength) == 0;
}

// The first line of a reply, and what follows it.
std::pair<std::string_view, std::string_view> SplitFirstLine(std::string_view text) {
  // Both parts are views into the caller's text, which must outlive them. Without a newline the
  // whole text is the first line and the rest is empty.
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

}  // namespace

TestClient::TestClient(Options options)
    : options_(std::move(options)),
      qport_(NextQport()),
      chan_(std::make_unique<netchan_t>()),
      receiveBuffer_(std::make_unique<uint8_t[]>(Net::kNetchanReceiveSize)),
      reliableCommands_(kMaxReliableCommands),
      configstrings_(kMaxConfigstrings),
      baselines_(Net::kMaxEntities),
      snapshots_(kPacketBackup),
      parseEntities_(kParseEntities) {
  // A loopback client overrides whatever server address the options gave, so the address check in
  // HandlePacket compares against the loopback type.
  if (options_.transport == Transport::Loopback) {
    options_.server = netadr_t{};
    options_.server.type = NA_LOOPBACK;
  }
}

TestClient::~TestClient() = default;

// The player state field table has to be installed before the first snapshot is decoded. The
// constructor is private, which is why the client is made with new and not make_unique.
std::unique_ptr<TestClient> TestClient::Create(Options options) {
  MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));
  std::unique_ptr<TestClient> client(new TestClient(std::move(options)));
  if (client->options_.transport == Transport::Udp) {
    client->socket_ = OpenUdpSocket();
    if (!client->socket_.Valid()) return nullptr;
  }
  return client;
}

// Receiving and testing the condition come before the deadline check, so a timeout of 0 still
// takes what is already waiting and tests once. If several clients have a pump, a round runs each
// of those pumps. Only a round without a pump sleeps; otherwise the server's work paces the loop.
bool TestClient::WaitFor(std::initializer_list<TestClient*> clients,
                         const std::function<bool()>& condition, int timeoutMsec) {
  int deadline = Sys::Milliseconds() + timeoutMsec;
  for (;;) {
    for (TestClient* client : clients) client->ReceivePackets();
    if (condition()) return true;
    if (Sys::Milliseconds() >= deadline) return false;
    for (TestClient* client : clients) client->SendIfDue();
    bool pumped = false;
    for (TestClient* client : clients) {
      if (!client->options_.pump) continue;
      client->options_.pump();
      pumped = true;
    }
    if (!pumped) WaitForPackets(clients, kIdleMsec);
  }
}

void TestClient::RunFor(std::initializer_list<TestClient*> clients, int msec) {
  WaitFor(
      clients, [] { return false; }, msec);
}

// The result of poll does not matter here: this is a sleep that a datagram cuts short. Loopback
// clients add no socket, so with them alone it lasts the full msec.
void TestClient::WaitForPackets(std::initializer_list<TestClient*> clients, int msec) {
  std::vector<pollfd> sockets;
  for (TestClient* client : clients) {
    if (client->socket_.Valid()) sockets.push_back({client->socket_.Get(), POLLIN, 0});
  }
  poll(sockets.data(), sockets.size(), msec);
}

void TestClient::SendPacket(const uint8_t* data, int length) {
  if (options_.transport == Transport::Loopback) {
    NET_SendPacket(NS_CLIENT, length, data, options_.server);
    return;
  }
  sockaddr_storage to{};
  NetadrToSockaddr(&options_.server, reinterpret_cast<sockaddr*>(&to));
  sendto(socket_.Get(), data, std::size_t(length), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof(sockaddr_in));
}

// The message is set up afresh for each read because parsing the previous one moved its read
// position. A negative result covers both an empty socket and an error, and either ends the drain
// in ReceivePackets.
bool TestClient::ReceivePacket(netadr_t* from, msg_t* message) {
  MSG_Init(message, receiveBuffer_.get(), Net::kNetchanReceiveSize);
  if (options_.transport == Transport::Loopback) return NET_GetLoopPacket(NS_CLIENT, from, message);
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof(source);
  ssize_t got = recvfrom(socket_.Get(), message->data, std::size_t(message->maxsize), 0,
                         reinterpret_cast<sockaddr*>(&source), &sourceLength);
  if (got < 0) return false;
  message->cursize = int32_t(got);
  SockaddrToNetadr(reinterpret_cast<const sockaddr*>(&source), from);
  return true;
}

void TestClient::ReceivePackets() {
  netadr_t from{};
  msg_t message;
  while (ReceivePacket(&from, &message)) HandlePacket(from, &message);
}

// Datagrams from other addresses are dropped before the observer sees them. Connectionless replies
// are kept in whatever state the client is, since challenges and status requests happen before a
// connection.
void TestClient::HandlePacket(const netadr_t& from, msg_t* message) {
  if (!NET_CompareAdr(from, options_.server)) return;
  if (options_.onDatagram) options_.onDatagram(message->data, message->cursize);
  if (IsOutOfBand(*message)) {
    outOfBand_.emplace_back(reinterpret_cast<const char*>(message->data) + Net::kOOBHeaderLength,
                            std::size_t(message->cursize - Net::kOOBHeaderLength));
    return;
  }
  // Until Connect has set up the netchan there are no sequence numbers to check a packet against.
  if (state_ == State::Disconnected) return;
  // False means there is no whole message to parse yet, for instance when the packet is one
  // fragment of a longer message.
  if (!Netchan_Process(chan_.get(), message)) return;
  // An exception ends the parse of this message but not the test; what was parsed before the throw
  // stays in the client. The sequence number in the fault tells which message it was.
  try {
    ParseServerMessage(message);
  } catch (const Sys::DropErr& err) {
    Fault("server message " + std::to_string(chan_->incomingSequence) + ": " + err.message());
  } catch (const std::runtime_error& err) {
    Fault("server message " + std::to_string(chan_->incomingSequence) + ": " + err.what());
  }
}

void TestClient::SendDatagram(std::string_view bytes) {
  SendPacket(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
}

void TestClient::SendOutOfBand(std::string_view text) {
  std::string packet = Net::OOBHeader();
  packet.append(text);
  SendDatagram(packet);
}

std::optional<std::string> TestClient::WaitForOutOfBand(std::string_view prefix, int timeoutMsec) {
  return WaitForReply([&](const std::string& text) { return StartsWith(text, prefix); },
                      timeoutMsec);
}

// Replies that accept turns down stay queued for a later call, and a matching one that is already
// queued is returned without waiting. The search runs again after the wait because a deque
// iterator would not survive packets being added.
std::optional<std::string> TestClient::WaitForReply(
    const std::function<bool(const std::string&)>& accept, int timeoutMsec) {
  auto match = [&] { return std::find_if(outOfBand_.begin(), outOfBand_.end(), accept); };
  if (!WaitFor([&] { return match() != outOfBand_.end(); }, timeoutMsec)) return std::nullopt;
  auto found = match();
  std::string text = std::move(*found);
  outOfBand_.erase(found);
  return text;
}

std::optional<std::string> TestClient::RequestChallenge() {
  SendOutOfBand("getchallenge");
  std::optional<std::string> reply = WaitForOutOfBand("challengeResponse ");
  if (!reply) return std::nullopt;
  // For "challengeResponse 123" argument 0 is the command and argument 1 the challenge, "123".
  Cmd::Args args = Cmd::SplitArgs(*reply);
  return args.Argv(1);
}

std::optional<StatusReply> TestClient::GetStatus(std::string_view challenge) {
  SendOutOfBand(challenge.empty() ? "getstatus" : "getstatus " + std::string(challenge));
  std::optional<std::string> reply = WaitForOutOfBand("statusResponse\n");
  if (!reply) return std::nullopt;
  auto [command, rest] = SplitFirstLine(*reply);
  auto [info, players] = SplitFirstLine(rest);
  StatusReply status{InfoStringToMap(info), {}};
  // One player is taken off per line. With "A\nB\n" the remainder is empty after B, so the final
  // newline adds no empty player.
  while (!players.empty()) {
    auto [line, next] = SplitFirstLine(players);
    status.players.emplace_back(line);
    players = next;
  }
  return status;
}

std::optional<InfoMap> TestClient::GetInfo(std::string_view challenge) {
  SendOutOfBand(challenge.empty() ? "getinfo" : "getinfo " + std::string(challenge));
  std::optional<std::string> reply = WaitForOutOfBand("infoResponse\n");
  if (!reply) return std::nullopt;
  return InfoStringToMap(SplitFirstLine(*reply).second);
}

bool TestClient::Ping() {
  SendOutOfBand("ping");
  return WaitForOutOfBand("ack\n").has_value();
}

void TestClient::SendConnect(const InfoMap& userinfo) {
  std::string text = Net::OOBHeader();
  text.append(Net::kCompressedCommand);
  text.append(Cmd_QuoteString(InfoMapToString(userinfo).c_str()));
  // The coded form of short or varied text is longer than the text.
  std::vector<uint8_t> packet(Net::kMaxMessageLength);
  // This check protects the copy below; the one after compression catches coded text that outgrew
  // the buffer.
  if (text.size() > packet.size()) throw std::length_error("connect request too long");
  std::memcpy(packet.data(), text.data(), text.size());
  msg_t message;
  MSG_Init(&message, packet.data(), int(packet.size()));
  message.cursize = int32_t(text.size());
  Huff_Compress(&message);
  if (message.overflowed) throw std::length_error("compressed connect request too long");
  SendPacket(packet.data(), message.cursize);
}

// try_emplace leaves values the test supplied alone, so a test can connect with a wrong protocol
// on purpose. A supplied challenge, even an empty one, skips the request for one.
TestClient::ConnectResult TestClient::Connect(InfoMap userinfo, int timeoutMsec) {
  userinfo.try_emplace("protocol", std::to_string(kProtocolVersion));
  userinfo.try_emplace("qport", std::to_string(qport_));
  if (userinfo.find("challenge") == userinfo.end()) {
    std::optional<std::string> challenge = RequestChallenge();
    if (!challenge) return {ConnectOutcome::NoAnswer, {}};
    userinfo["challenge"] = *challenge;
  }
  SendConnect(userinfo);
  std::optional<std::string> answer = WaitForReply(
      [](const std::string& text) {
        return StartsWith(text, "connectResponse") || StartsWith(text, kRefusal);
      },
      timeoutMsec);
  if (!answer) return {ConnectOutcome::NoAnswer, {}};
  if (StartsWith(*answer, kRefusal)) {
    return {ConnectOutcome::Refused, answer->substr(kRefusal.size())};
  }
  // The netchan must be ready before the state changes and the first packet goes out, as
  // SendClientPacket takes its sequence numbers from it. That packet is sent at once, without
  // waiting for the interval, and carries commands queued before connecting.
  Netchan_Setup(chan_.get(), NS_CLIENT, options_.server, qport_);
  state_ = State::Connected;
  silent_ = false;
  SendClientPacket();
  return {ConnectOutcome::Accepted, {}};
}

int TestClient::SendCommand(std::string text) {
  ++reliableSequence_;
  // The ring holds kMaxReliableCommands unacknowledged commands. With 3 acknowledged, number 4 +
  // kMaxReliableCommands would land on the entry of number 4, which may still have to be resent.
  if (reliableSequence_ - reliableAcknowledge_ > kMaxReliableCommands) {
    throw std::length_error("client command ring full");
  }
  reliableCommands_[std::size_t(reliableSequence_ % kMaxReliableCommands)] = std::move(text);
  if (state_ != State::Disconnected && !silent_) SendClientPacket();
  return reliableSequence_;
}

int TestClient::SendUserinfo(const InfoMap& userinfo) {
  return SendCommand(std::string("userinfo ") + Cmd_QuoteString(InfoMapToString(userinfo).c_str()));
}

void TestClient::SetMovement(int8_t forward, int8_t right) {
  forward_ = forward;
  right_ = right;
}

// SendCommand sends the first packet and the loop repeats it. Going silent must come last, or
// SendCommand would queue the command without sending it. The state stays as it is, so the client
// goes on receiving.
void TestClient::Disconnect() {
  if (state_ == State::Disconnected) return;
  SendCommand("disconnect");
  for (int i = 1; i < kDisconnectPackets; ++i) SendClientPacket();
  silent_ = true;
}

// The interval counts from the last packet of whatever cause, so a command sent at 100 with an
// interval of 10 puts the next regular packet at 110.
void TestClient::SendIfDue() {
  if (state_ == State::Disconnected || silent_) return;
  if (Sys::Milliseconds() - lastSendTime_ < options_.packetIntervalMsec) return;
  SendClientPacket();
}

// The body starts with the server id and two acknowledgements, the last message and the last
// server command received. The server reads fields by position, so their order is fixed.
void TestClient::SendClientPacket() {
  uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  MSG_WriteLong(&message, serverId_);
  MSG_WriteLong(&message, chan_->incomingSequence);
  MSG_WriteLong(&message, serverCommandSequence_);
  // With 3 acknowledged and 5 queued, commands 4 and 5 go into the packet, and again into later
  // ones until the acknowledgement moves on.
  for (int i = reliableAcknowledge_ + 1; i <= reliableSequence_; ++i) {
    MSG_WriteByte(&message, clc_clientCommand);
    MSG_WriteLong(&message, i);
    MSG_WriteString(&message, reliableCommands_[std::size_t(i % kMaxReliableCommands)].c_str());
  }
  // The comparison relies on the order of the State values: Primed and Active both send movement.
  if (state_ >= State::Primed && options_.enterWorld) WriteUserCommands(&message);
  MSG_WriteByte(&message, clc_EOF);
  if (message.overflowed || message.cursize > kMaxClientMessage) {
    throw std::length_error("client message too long");
  }

  uint8_t packet[Net::kMaxPacketLength];
  msg_t header;
  MSG_Init(&header, packet, sizeof(packet));
  // The header goes out as plain bytes ahead of the already encoded body. Since the packet is
  // framed here, the outgoing sequence has to be advanced here too.
  header.oob = true;
  MSG_WriteLong(&header, chan_->outgoingSequence++);
  MSG_WriteShort(&header, qport_);
  MSG_WriteData(&header, buffer, message.cursize);
  SendPacket(packet, header.cursize);
  lastSendTime_ = Sys::Milliseconds();
}

// A real client's rule: delta-coded snapshots only while the newest message it holds was a valid
// snapshot, so the server never deltas from a message that carried none.
void TestClient::WriteUserCommands(msg_t* message) {
  if (!forcedTimes_.empty()) {
    WriteForcedUserCommands(message);
    return;
  }
  usercmd_t command{};
  const ClientSnapshot* latest = LatestSnapshot();
  // The server's clock is estimated from the newest snapshot: server time 5000 received 30 ms ago
  // gives 5030. Before the first snapshot it is 1.
  int serverTime =
      latest == nullptr ? 1 : latest->serverTime + (Sys::Milliseconds() - latest->receivedAt);
  // Command times must keep rising even if the estimate falls back: after 5030 an estimate of 5028
  // is sent as 5031.
  command.serverTime =
      haveLastCommand_ ? std::max(serverTime, lastCommand_.serverTime + 1) : serverTime;
  command.forwardmove = forward_;
  command.rightmove = right_;

  // If the newest snapshot came in message 41 and message 42 has arrived since, the client asks
  // for a full snapshot.
  bool delta = latest != nullptr && latest->messageNum == chan_->incomingSequence;
  MSG_WriteByte(message, delta ? clc_move : clc_moveNoDelta);
  const usercmd_t nothing{};
  // Repeating the last command covers the loss of one packet. The commands form a delta chain, the
  // first coded from an empty command and the second from the first, so the reader must decode
  // them in this order.
  if (haveLastCommand_) {
    MSG_WriteByte(message, 2);
    MSG_WriteDeltaUsercmd(message, nothing, lastCommand_);
    MSG_WriteDeltaUsercmd(message, lastCommand_, command);
  } else {
    MSG_WriteByte(message, 1);
    MSG_WriteDeltaUsercmd(message, nothing, command);
  }
  lastCommand_ = command;
  haveLastCommand_ = true;
}

void TestClient::WriteForcedUserCommands(msg_t* message) {
  MSG_WriteByte(message, clc_moveNoDelta);
  MSG_WriteByte(message, int(forcedTimes_.size()));
  usercmd_t previous{};
  // Times go out in the order given, even if they fall: for 100 and 50, the second command is
  // coded as a change from the first.
  for (int32_t time : forcedTimes_) {
    usercmd_t command{};
    command.serverTime = time;
    command.forwardmove = forward_;
    command.rightmove = right_;
    MSG_WriteDeltaUsercmd(message, previous, command);
    previous = command;
  }
  // Clearing the list limits the override to one message.
  forcedTimes_.clear();
  // The next commands start from the server's clock again.
  haveLastCommand_ = false;
}

const std::string& TestClient::Configstring(int index) const {
  return configstrings_.at(std::size_t(index));
}

const entityState_t& TestClient::Baseline(int number) const {
  return baselines_.at(std::size_t(number));
}

bool TestClient::HasServerCommand(std::string_view text) const {
  return std::any_of(
      serverCommands_.begin(), serverCommands_.end(),
      [&](const std::string& command) { return command.find(text) != std::string::npos; });
}

// The pointer leads into the ring, whose entry is reused once a snapshot kPacketBackup messages
// later arrives. Copy the snapshot to keep it across longer waits.
const ClientSnapshot* TestClient::LatestSnapshot() const {
  if (latestSnapshot_ < 0) return nullptr;
  return &snapshots_[std::size_t(latestSnapshot_ % kPacketBackup)];
}

// The index wraps at the ring's end: four entities from 8190 on come from entries 8190, 8191, 0
// and 1. The result is right only while newer snapshots have not yet overwritten those entries, so
// call it soon after the snapshot arrives.
std::vector<entityState_t> TestClient::Entities(const ClientSnapshot& snapshot) const {
  std::vector<entityState_t> entities;
  for (int i = 0; i < snapshot.numEntities; ++i) {
    entities.push_back(
        parseEntities_[std::size_t((snapshot.parseEntitiesNum + i) % kParseEntities)]);
  }
  return entities;
}

void TestClient::Fault(std::string text) { faults_.push_back(std::move(text)); }

}  // namespace TestSupport
