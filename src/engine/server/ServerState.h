// The listen server's state: the client slots and server-wide values that survive map changes
// (`svs`) and the per-map state (`sv`). Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/filesystem/File.h"
#include "engine/network/Netchan.h"
#include "engine/network/Protocol.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/snapshot/EntityStates.h"

constexpr int kMaxClients = 64;
constexpr int kMaxConfigstrings = Net::kMaxConfigstrings;
constexpr int kMaxReliableCommands = Net::kMaxReliableCommands;
constexpr int kMaxStringChars = Net::kMaxStringChars;
constexpr int kPacketBackup = Net::kPacketBackup;
constexpr int kSnapshotEntitiesPerClient = 2048;
constexpr int kMaxMasterServers = 5;
constexpr int kProtocolVersion = Net::kProtocolVersion;
// Outstanding blocks of a download and the bytes each holds.
constexpr int kMaxDownloadWindow = 8;
constexpr int kMaxDownloadBlockSize = 2048;
// Slots of the getinfo/getstatus rate limiter.
constexpr int kMaxRateLimitSlots = 48;

enum clientState_t : int32_t {
  CS_FREE = 0,
  CS_ZOMBIE = 1,  // dropped; kept a moment so its goodbye is resent
  CS_CONNECTED = 2,
  CS_PRIMED = 3,
  CS_ACTIVE = 4,
};

struct clientSnapshot_t {
  int32_t areabytes;
  uint8_t areabits[32];
  playerState_t ps;
  int32_t num_entities;
  int32_t first_entity;
  int32_t messageSent;
  int32_t messageAcked;  // -1 before the client acknowledges it
  int32_t messageSize;
};

// A message waiting while the netchan still sends fragments of an earlier one.
struct queuedMessage {
  std::unique_ptr<queuedMessage> next;
  int32_t length = 0;
  uint8_t data[Net::kMaxMessageLength];
};

// The texts of a slot's reliable commands, kMaxReliableCommands entries of kMaxStringChars. The
// storage is taken the first time an entry is asked for through a slot that may write to it, so a
// slot nobody uses costs nothing for it.
class ReliableCommandTexts {
 public:
  // An entry to read; empty while nothing was stored.
  const char* operator[](int index) const { return texts_ ? texts_[index] : ""; }
  // An entry to read or to write to.
  char* operator[](int index) {
    if (!texts_) texts_ = std::make_unique<char[][kMaxStringChars]>(kMaxReliableCommands);
    return texts_[index];
  }

 private:
  std::unique_ptr<char[][kMaxStringChars]> texts_;
};

// One client slot. Reset with `client = client_t{}`; it owns its queued messages.
struct client_t {
  clientState_t state = CS_FREE;
  char userinfo[kMaxStringChars] = {};
  ReliableCommandTexts reliableCommands;
  int32_t reliableSequence = 0;
  int32_t reliableAcknowledge = 0;
  int32_t reliableSent = 0;
  int32_t messageAcknowledge = 0;
  int32_t gamestateMessageNum = 0;
  usercmd_t lastUsercmd = {};
  int32_t lastClientCommand = 0;
  char lastClientCommandString[kMaxStringChars] = {};
  sgameEntity_t* gentity = nullptr;
  char name[128] = {};
  char downloadName[256] = {};  // empty when no download runs
  std::unique_ptr<FS::File> downloadFile;
  int32_t downloadSize = 0;
  int32_t downloadCount = 0;         // bytes read from the file so far
  int32_t downloadClientBlock = 0;   // next block the client should acknowledge
  int32_t downloadCurrentBlock = 0;  // next block to read from the file
  int32_t downloadXmitBlock = 0;     // next block to transmit
  std::unique_ptr<uint8_t[]> downloadBlocks[kMaxDownloadWindow];
  int32_t downloadBlockSize[kMaxDownloadWindow] = {};  // 0 marks the end block
  bool downloadEOF = false;
  int32_t downloadSendTime = 0;
  char downloadURL[256] = {};
  bool wwwRedirected = false;
  bool wwwActive = false;
  bool wwwFallback = false;
  int32_t deltaMessage = 0;
  int32_t nextReliableTime = 0;
  int32_t lastPacketTime = 0;
  int32_t lastConnectTime = 0;
  int32_t nextSnapshotTime = 0;
  bool rateDelayed = false;
  int32_t timeoutCount = 0;
  clientSnapshot_t frames[kPacketBackup] = {};
  int32_t ping = 0;
  int32_t rate = 0;
  int32_t snapshotMsec = 0;
  netchan_t netchan = {};
  std::unique_ptr<queuedMessage> queueHead;
  queuedMessage* queueTail = nullptr;
  char pubkey[513] = {};
  int32_t downloadNotify = 0;
};

struct serverEntityInfo_t {
  entityState_t baseline;
  int32_t snapshotCounter;
};

enum serverMapState_t : int32_t {
  SS_DEAD = 0,
  SS_LOADING = 1,
  SS_GAME = 2,
};

// Per map; SV_ClearServer resets it whole.
struct server_t {
  serverMapState_t state = SS_DEAD;
  bool restarting = false;
  int32_t serverId = 0;
  int32_t restartedServerId = 0;
  int32_t time = 0;
  int32_t timeResidual = 0;
  std::array<std::string, kMaxConfigstrings> configstrings;
  std::array<bool, kMaxConfigstrings> configstringModified = {};
  std::vector<serverEntityInfo_t> svEntities = std::vector<serverEntityInfo_t>(Net::kMaxEntities);
  int32_t snapshotCounter = 0;
  // Read position of the entity-token system call in the map's entity text; null when used up.
  const char* entityParsePoint = nullptr;

  // The sgame's shared game data; null bases until it is located.
  uint8_t* gentities = nullptr;
  int32_t gentitySize = 0;
  int32_t num_entities = 0;
  uint8_t* gameClients = nullptr;
  int32_t gameClientSize = 0;
};

// One remembered getinfo/getstatus request; last 0 means never used.
struct rateLimitSlot_t {
  netadr_t address;
  int32_t last;
};

// Bandwidth, load and CPU figures the server frame keeps.
struct serverStats_t {
  int32_t bytesThisFrame = 0;
  int32_t uncompressedThisFrame = 0;
  std::array<int32_t, 20> byteWindow = {};
  std::array<int32_t, 20> uncompressedWindow = {};
  int32_t byteMax = 0;
  int32_t uncompressedMax = 0;
  int32_t windowStep = 0;
  float ratioSum = 0;
  int32_t ratioCount = 0;
  int32_t activeTime = 0;
  int32_t activeFrames = 0;
  std::array<int32_t, 6> loadSamples = {};
  int32_t loadSampleCount = 0;
};

// Survives map changes; SV_Shutdown resets it whole.
struct serverStatic_t {
  bool initialized = false;
  int32_t time = 0;
  // sv_maxclients slots; the records are moved, never copied, when the count changes.
  std::vector<std::unique_ptr<client_t>> clients;
  int32_t numSnapshotEntities = 0;
  int32_t nextSnapshotEntities = 0;
  // The ring of entity references the client frames index, and the states they name.
  SnapshotEntityStates snapshotStates;
  int32_t snapFlagServerBit = 0;
  std::array<rateLimitSlot_t, kMaxRateLimitSlots> rateLimits = {};
  // The warning that heartbeats stay local has been given.
  bool localScopeWarned = false;
  serverStats_t stats;
  // CPU figures of the last complete block of server frames, for "status".
  double publishedBusySeconds = 0;
  double publishedIdleSeconds = 0;
  double busySeconds = 0;
  double idleSeconds = 0;
  int32_t cpuFrames = 0;
  int32_t frameStartTime = 0;
  int32_t frameEndTime = 0;
  int32_t serverLoad = -1;
};

extern server_t sv;
extern serverStatic_t svs;

// The slot count of the client array (what "sv_maxclients" was when it was sized).
int SV_MaxClients();
client_t& SV_Client(int clientNum);
// The slot index of a client record.
int SV_ClientNumber(const client_t& client);
bool SV_IsActiveBot(const client_t& client);
