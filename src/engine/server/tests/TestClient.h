// A game client for the server's tests, built from the network layer's own code: it speaks the
// bytes a real client speaks, over its own UDP socket on 127.0.0.1 or over the engine's in-process
// loopback queues (as the local player does).
//
// It asks for a challenge, connects (the "connect" request in its compressed form), keeps a
// netchan, and parses every server message as a real client must: server commands in order,
// the gamestate, and snapshots decoded with the network layer's field reader against its own ring
// of received snapshots and entity states and the baselines. It sends acknowledgements, numbered
// client commands (resent until the server acknowledges them) and delta-coded user commands.
// Whatever the server sends that a client could not accept is recorded as a fault instead of
// stopping the test.
//
// Decodes player states with the test game's field table, which it installs. Main thread only,
// like the network layer it uses.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ipc/UniqueFd.h"
#include "engine/core/InfoString.h"
#include "engine/network/NetAddress.h"
#include "engine/network/Netchan.h"
#include "engine/network/Protocol.h"

class FieldReader;
struct msg_t;

namespace TestSupport {

// Long enough for an engine under emulation and the sanitizers.
constexpr int kClientWaitMsec = 20000;
// The entity states the client keeps for delta decoding: several snapshots' worth.
constexpr int kParseEntities = 8192;
// Room for the area mask of the largest map.
constexpr int kMaxAreaBytes = 32;

// What the client keeps of one received snapshot.
struct ClientSnapshot {
  bool valid = false;  // parsed with every base it named
  int messageNum = 0;  // netchan sequence of the message that carried it
  int deltaNum = -1;   // message it was delta-coded from; -1 for a full snapshot
  int serverTime = 0;
  int snapFlags = 0;
  int areabytes = 0;
  uint8_t areamask[kMaxAreaBytes] = {};
  playerState_t ps = {};
  int numEntities = 0;
  int parseEntitiesNum = 0;  // index of its first entity in the entity ring
  int receivedAt = 0;        // Sys::Milliseconds() at arrival
};

// The figures of every snapshot received, oldest first, for pacing checks.
struct SnapshotRecord {
  int serverTime;
  int snapFlags;
  int deltaNum;
};

// One svc_download part: a data block (the end block has no data), a redirect or an error.
struct DownloadPart {
  int block = 0;        // -1 for a redirect
  int totalSize = -1;   // block 0: the file's size; -1 there marks an error
  std::string bytes;    // a block's data, a redirect's URL or an error's text
  int packageSize = 0;  // redirect only
  int baseLength = 0;   // redirect only

  bool IsError() const { return block == 0 && totalSize == -1; }
  bool IsRedirect() const { return block == -1; }
};

// Reads one part after its svc_download byte; false when a block claims more than a block holds.
bool ReadDownloadPart(msg_t* message, DownloadPart& part);

// The reply to "getstatus": the server's info and one line per connected player.
struct StatusReply {
  InfoMap info;
  std::vector<std::string> players;
};

class TestClient {
 public:
  enum class Transport { Udp, Loopback };
  enum class State { Disconnected, Connected, Primed, Active };

  struct Options {
    Transport transport = Transport::Udp;
    // The server's address; a loopback client always talks to the local server.
    netadr_t server = {};
    // Called once in every round of waiting: an in-process test runs its server here.
    std::function<void()> pump = {};
    // Milliseconds between the client's packets; 0 sends one in every round of waiting.
    int packetIntervalMsec = 10;
    // False: once primed the client sends no user commands and so never enters the game, as a
    // client that downloads missing packages first.
    bool enterWorld = true;
    // Given every datagram from the server before the client reads it.
    std::function<void(const uint8_t* data, int length)> onDatagram = {};
  };

  enum class ConnectOutcome { Accepted, Refused, NoAnswer };
  struct ConnectResult {
    ConnectOutcome outcome;
    std::string refusal;  // the text of a "print" refusal
  };

  // Null when the UDP socket cannot be opened.
  [[nodiscard]] static std::unique_ptr<TestClient> Create(Options options);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Runs the clients (receiving, sending when due, pumping) until condition holds; false when
  // timeoutMsec pass first.
  static bool WaitFor(std::initializer_list<TestClient*> clients,
                      const std::function<bool()>& condition, int timeoutMsec = kClientWaitMsec);
  bool WaitFor(const std::function<bool()>& condition, int timeoutMsec = kClientWaitMsec) {
    return WaitFor({this}, condition, timeoutMsec);
  }
  static void RunFor(std::initializer_list<TestClient*> clients, int msec);

  // The bytes as they stand, as one datagram to the server.
  void SendDatagram(std::string_view bytes);
  // Connectionless packets. A reply is the text after the 0xFF header; replies are taken in the
  // order they came, skipping those that do not start with the prefix.
  void SendOutOfBand(std::string_view text);
  std::optional<std::string> WaitForOutOfBand(std::string_view prefix,
                                              int timeoutMsec = kClientWaitMsec);
  std::optional<std::string> RequestChallenge();
  std::optional<StatusReply> GetStatus(std::string_view challenge = "");
  std::optional<InfoMap> GetInfo(std::string_view challenge = "");
  bool Ping();

  // The "connect" request with exactly this userinfo, in the compressed form.
  void SendConnect(const InfoMap& userinfo);
  // Asks for a challenge and connects; "protocol", "qport" and "challenge" are added unless the
  // userinfo has them. Accepted sets up the netchan; the client then sends a packet every
  // packetIntervalMsec while it is waited on.
  ConnectResult Connect(InfoMap userinfo, int timeoutMsec = kClientWaitMsec);

  // Queues a numbered client command and sends it at once; it is resent in every packet until
  // the server acknowledges it. Returns its number.
  int SendCommand(std::string text);
  int SendUserinfo(const InfoMap& userinfo);
  bool CommandAcknowledged(int number) const { return reliableAcknowledge_ >= number; }
  // The movement of the user commands sent from now on.
  void SetMovement(int8_t forward, int8_t right);
  // The next move message carries one user command for each of these server times, whatever the
  // server's clock says, as a client with a broken or hostile clock sends; later ones follow the
  // server's clock again.
  void SendUserCommandTimes(std::vector<int32_t> times) { forcedTimes_ = std::move(times); }
  // Sends "disconnect" (in a few packets, as a real client does) and then goes silent.
  void Disconnect();
  // Sends nothing more but keeps receiving, as after the server's "disconnect" command.
  void GoSilent() { silent_ = true; }

  State ConnectionState() const { return state_; }
  int Qport() const { return qport_; }
  int ClientNum() const { return clientNum_; }
  int ServerId() const { return serverId_; }
  const std::string& Configstring(int index) const;
  const entityState_t& Baseline(int number) const;
  int Gamestates() const { return gamestates_; }

  // Every server command received, in order.
  const std::vector<std::string>& ServerCommands() const { return serverCommands_; }
  bool HasServerCommand(std::string_view text) const;
  // Whatever the server sent that a real client could not accept.
  const std::vector<std::string>& Faults() const { return faults_; }

  // The newest valid snapshot, or null before the first.
  const ClientSnapshot* LatestSnapshot() const;
  std::vector<entityState_t> Entities(const ClientSnapshot& snapshot) const;
  const std::vector<SnapshotRecord>& SnapshotLog() const { return snapshotLog_; }
  int DeltaSnapshots() const { return deltaSnapshots_; }
  // Every svc_download part received, in order.
  const std::vector<DownloadPart>& DownloadParts() const { return downloadParts_; }

 private:
  explicit TestClient(Options options);

  // TestClient.cpp: transport and sending.
  void SendPacket(const uint8_t* data, int length);
  bool ReceivePacket(netadr_t* from, msg_t* message);
  void ReceivePackets();
  void HandlePacket(const netadr_t& from, msg_t* message);
  void SendIfDue();
  void SendClientPacket();
  void WriteUserCommands(msg_t* message);
  void WriteForcedUserCommands(msg_t* message);
  static void WaitForPackets(std::initializer_list<TestClient*> clients, int msec);
  // Takes the first connectionless reply that accept takes, waiting for it.
  std::optional<std::string> WaitForReply(const std::function<bool(const std::string&)>& accept,
                                          int timeoutMsec);

  // TestClientMessages.cpp: what the server sends.
  void ParseServerMessage(msg_t* message);
  void ParseServerCommand(msg_t* message);
  void ParseGamestate(msg_t* message);
  void ParseSnapshot(msg_t* message);
  void ParseDownload(msg_t* message);
  void ParsePacketEntities(FieldReader& reader, const ClientSnapshot* old,
                           ClientSnapshot* snapshot);
  void AddEntity(FieldReader& reader, ClientSnapshot* snapshot, int number,
                 const entityState_t* base, bool unchanged);
  void ApplyServerCommand(const std::string& text);
  void SetConfigstring(int index, std::string text);
  void Fault(std::string text);

  Options options_;
  IPC::UniqueFd socket_;
  int qport_;
  State state_ = State::Disconnected;
  bool silent_ = false;
  std::deque<std::string> outOfBand_;

  std::unique_ptr<netchan_t> chan_;
  int lastSendTime_ = 0;
  std::unique_ptr<uint8_t[]> receiveBuffer_;

  // Client commands: number n lives in entry n mod kMaxReliableCommands.
  std::vector<std::string> reliableCommands_;
  int reliableSequence_ = 0;
  int reliableAcknowledge_ = 0;

  // User commands: the last one sent goes again with the next, as its backup.
  usercmd_t lastCommand_ = {};
  bool haveLastCommand_ = false;
  int8_t forward_ = 0;
  int8_t right_ = 0;
  std::vector<int32_t> forcedTimes_;

  int serverId_ = 0;
  int clientNum_ = -1;
  int serverCommandSequence_ = 0;
  std::vector<std::string> serverCommands_;
  std::string bigConfigstring_;
  std::vector<std::string> configstrings_;
  std::vector<entityState_t> baselines_;
  int gamestates_ = 0;

  std::vector<ClientSnapshot> snapshots_;     // by message number mod kPacketBackup
  std::vector<entityState_t> parseEntities_;  // by index mod kParseEntities
  int parseEntitiesNum_ = 0;
  int latestSnapshot_ = -1;  // message number of the newest valid snapshot
  std::vector<SnapshotRecord> snapshotLog_;
  int deltaSnapshots_ = 0;

  std::vector<DownloadPart> downloadParts_;

  std::vector<std::string> faults_;
};

}  // namespace TestSupport
