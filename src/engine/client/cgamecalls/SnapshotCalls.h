// The cgame module's reads of what the client received and built: snapshots with the reliable
// server commands before each, user commands, the world's entity text, and quoting for a command
// line. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/Serialize.h"
#include "engine/client/state/ClientState.h"

namespace CGameCalls {

// A snapshot as the module receives it, pointing into the client's ring: the reply is written
// from it without a copy of the entities.
struct SnapshotReply {
  const SnapshotInfo* info = nullptr;  // null: not valid
  const std::vector<entityState_t>* entities = nullptr;
  const std::string* serverCommands = nullptr;
  std::size_t serverCommandCount = 0;
};

// Snapshot n, and the server commands not handed over yet up to it. Drops for a snapshot not
// received yet, a command cycled out of the ring (except in a demo) or one not received.
SnapshotReply GetSnapshot(int32_t n);
// User command n; false (and a zeroed command) when it left the ring. Drops for one not built.
bool GetUserCmd(int32_t n, usercmd_t& cmd);
// The next token of the world's entity text, in a buffer of size bytes.
bool GetEntityToken(int32_t size, std::string& token);
// text quoted for a command line, cut to a buffer of size bytes.
std::string QuoteString(int32_t size, const std::string& text);

}  // namespace CGameCalls

namespace IPC {

// The wire form of CGame::Snapshot (CGameSyscalls.h).
template <>
struct SerializeTraits<CGameCalls::SnapshotReply> {
  static void Write(Writer& writer, const CGameCalls::SnapshotReply& reply);
};

}  // namespace IPC
