#include "engine/client/cgamecalls/SnapshotCalls.h"

#include <algorithm>
#include <cstring>

#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgamecalls/ServerCommands.h"
#include "engine/core/CommandText.h"
#include "engine/core/System.h"

namespace {

// The module's buffers are never larger than a token can be.
constexpr int32_t kMaxTokenChars = 1024;
constexpr int kSnapshotRing = Net::kPacketBackup;

// Reused by every snapshot call: the texts keep their storage; the first deliveredCount are the
// current call's.
std::vector<std::string> deliveredCommands;
std::size_t deliveredCount = 0;
std::string filteredCommand;

void Deliver(const std::string& command) {
  if (deliveredCount == deliveredCommands.size()) deliveredCommands.emplace_back();
  deliveredCommands[deliveredCount++] = command;
}

// Every command after the last one handed over, up to last; moves the mark to last (back, for an
// older snapshot asked again).
void FillServerCommands(int32_t last) {
  deliveredCount = 0;
  const int64_t newest = clc.serverCommandSequence;
  const int64_t first = int64_t(clc.lastExecutedServerCommand) + 1;
  if (first <= newest - Net::kMaxReliableCommands) {
    if (!clc.demoplaying) Sys::Drop("CL_FillServerCommand: a reliable command was cycled out");
  } else {
    if (last > newest) Sys::Drop("CL_FillServerCommand: requested a command not received");
    for (int64_t i = first; i <= last; ++i) {
      const char* text =
          clc.serverCommands[Client::RingSlot<Net::kMaxReliableCommands>(int32_t(i))];
      filteredCommand = text;
      if (CL_HandleServerCommand(text, filteredCommand)) Deliver(filteredCommand);
    }
  }
  clc.lastExecutedServerCommand = last;
}

}  // namespace

namespace CGameCalls {

SnapshotReply GetSnapshot(int32_t n) {
  // Message numbers wrap (a demo's may be any 32-bit word): they are compared by difference.
  const int32_t back = Client::WireDelta(cl.snap.messageNum, n);
  if (back < 0) Sys::Drop("CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
  SnapshotReply reply;
  // A number left the ring when it lies too far back, or its slot holds another.
  if (back >= kSnapshotRing) return reply;
  const ClientSnapshot& entry = cl.snapshots[Client::RingSlot<kSnapshotRing>(n)];
  if (!entry.valid || entry.messageNum != n) return reply;
  FillServerCommands(entry.serverCommandNum);
  reply.info = &entry;
  reply.entities = &entry.entities;
  reply.serverCommands = deliveredCommands.data();
  reply.serverCommandCount = deliveredCount;
  return reply;
}

bool GetUserCmd(int32_t n, usercmd_t& cmd) {
  if (n > cl.cmdNumber) Sys::Drop("CL_GetUserCmd: %i >= %i", n, cl.cmdNumber);
  if (int64_t(n) <= int64_t(cl.cmdNumber) - Client::kCmdBackup) {
    cmd = {};
    return false;
  }
  cmd = cl.cmds[Client::RingSlot<Client::kCmdBackup>(n)];
  return true;
}

bool GetEntityToken(int32_t size, std::string& token) {
  token.clear();
  if (size <= 0 || re.GetEntityToken == nullptr) return false;
  char buffer[kMaxTokenChars];
  buffer[0] = '\0';
  const bool more = re.GetEntityToken(buffer, std::min(size, kMaxTokenChars));
  buffer[kMaxTokenChars - 1] = '\0';
  token = buffer;
  return more;
}

std::string QuoteString(int32_t size, const std::string& text) {
  if (size <= 0) return {};
  std::string quoted = Cmd_QuoteString(text.c_str());
  if (quoted.size() > std::size_t(size) - 1) quoted.resize(std::size_t(size) - 1);
  return quoted;
}

}  // namespace CGameCalls

void IPC::SerializeTraits<CGameCalls::SnapshotReply>::Write(
    Writer& writer, const CGameCalls::SnapshotReply& reply) {
  static const SnapshotInfo kInvalid{};
  const SnapshotInfo& info = reply.info != nullptr ? *reply.info : kInvalid;
  writer.Write<bool>(reply.info != nullptr);
  writer.Write<int32_t>(info.snapFlags);
  writer.Write<int32_t>(info.ping);
  writer.Write<int32_t>(info.serverTime);
  writer.WriteData(info.areamask, sizeof(info.areamask));
  writer.WriteData(info.ps.bytes, sizeof(info.ps.bytes));
  if (reply.entities != nullptr) {
    SerializeTraits<CGame::Snapshot>::WriteEntities(writer, reply.entities->data(),
                                                    reply.entities->size());
  } else {
    writer.WriteCount(0);
  }
  writer.WriteCount(reply.serverCommandCount);
  for (std::size_t i = 0; i < reply.serverCommandCount; ++i) {
    writer.Write<std::string>(reply.serverCommands[i]);
  }
}
