// Records and limits that the server and the client exchange over the game protocol.
//
// The layouts are wire-relevant: delta coding addresses fields by byte offset, and the gamelogic
// shares these records with the engine as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Net {

// Default capacity of a message and the largest message the game sends.
constexpr int kMaxMessageLength = 32768;
// String limits, terminator included.
constexpr int kMaxStringChars = 1024;
constexpr int kBigInfoString = 8192;

// The protocol both sides speak: the "protocol" of a connect request and of server info.
constexpr int kProtocolVersion = 86;
// Messages each side keeps for delta coding and acknowledgements, and reliable commands either
// side may have unacknowledged; both powers of two, since the rings are indexed by low bits.
constexpr int kPacketBackup = 32;
constexpr int kMaxReliableCommands = 256;
constexpr int kMaxConfigstrings = 1024;

// Entity numbers travel in 13 bits; the highest marks a removed entity.
constexpr int kEntityNumberBits = 13;
constexpr int kMaxEntities = 1 << kEntityNumberBits;
constexpr int kRemovedEntityNumber = kMaxEntities - 1;

// The gamelogic chooses the player state's size within these bounds (a multiple of 4).
constexpr int kMinPlayerStateSize = 116;
constexpr int kMaxPlayerStateSize = 600;

}  // namespace Net

// Server to client message commands.
enum svc_ops_e : int {
  svc_bad = 0,
  svc_nop = 1,
  svc_gamestate = 2,
  svc_configstring = 3,
  svc_baseline = 4,
  svc_serverCommand = 5,
  svc_download = 6,
  svc_snapshot = 7,
  svc_EOF = 8,
};

// Client to server message commands.
enum clc_ops_e : int {
  clc_bad = 0,
  clc_nop = 1,
  clc_move = 2,
  clc_moveNoDelta = 3,
  clc_clientCommand = 4,
  clc_EOF = 5,
};

namespace Net {
// User commands one move message may carry.
constexpr int kMaxPacketUsercmds = 32;
}  // namespace Net

struct trajectory_t {
  int32_t trType;
  int32_t trTime;
  int32_t trDuration;
  float trBase[3];
  float trDelta[3];
};

// One entity as the server sends it; every field after number is one delta-coded word.
struct entityState_t {
  int32_t number;
  int32_t eType;
  int32_t eFlags;
  trajectory_t pos;
  trajectory_t apos;
  int32_t time;
  int32_t time2;
  float origin[3];
  float origin2[3];
  float angles[3];
  float angles2[3];
  int32_t otherEntityNum;
  int32_t otherEntityNum2;
  int32_t groundEntityNum;
  int32_t constantLight;
  int32_t loopSound;
  int32_t modelindex;
  int32_t modelindex2;
  int32_t clientNum;
  int32_t frame;
  int32_t solid;
  int32_t event;
  int32_t eventParm;
  int32_t eventSequence;
  int32_t events[4];
  int32_t eventParms[4];
  int32_t weapon;
  int32_t legsAnim;
  int32_t torsoAnim;
  int32_t misc;
  int32_t generic1;
  int32_t weaponAnim;
};
static_assert(sizeof(entityState_t) == 248);

// The player state is a block whose layout only the gamelogic knows: the engine copies it as bytes
// and codes the first MSG_PlayerStateSize() bytes with the installed field table.
struct alignas(4) playerState_t {
  uint8_t bytes[Net::kMaxPlayerStateSize];
};

// One user command as the client sends it.
struct usercmd_t {
  int32_t serverTime;
  int32_t angles[3];
  int8_t forwardmove;
  int8_t rightmove;
  int8_t upmove;
  uint8_t aux0;
  uint8_t aux1;
  uint8_t aux2;
  uint8_t aux3;
  uint8_t aux4;
};
static_assert(sizeof(usercmd_t) == 24);
