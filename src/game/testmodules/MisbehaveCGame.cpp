#include "game/testmodules/MisbehaveCGame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Writer.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/core/System.h"
#include "game/common/TestGame.h"

namespace TestModules {
namespace {

enum class Fault {
  Crash,           // abort
  Exit,            // end the process with status 0
  BadMajor,        // a call of major 8
  BadMinor,        // a call of minor 38, which is no call of the module's
  UnreadBytes,     // minor 6 with a byte it does not take
  FutureSnapshot,  // minor 5 for a snapshot the engine has not received
  Garbage,         // bytes that are no packet
};

struct CGameKind {
  std::string_view name;
  uint32_t trigger;  // the engine message the fault answers
  Fault fault;
};

constexpr uint32_t kLevel = CGame::LevelInitMsg::id;
constexpr uint32_t kFrame = CGame::DrawActiveFrameMsg::id;
constexpr uint32_t kShutdown = CGame::ShutdownMsg::id;

constexpr CGameKind kCGameKinds[] = {
    {"cgame-crash-level", kLevel, Fault::Crash},
    {"cgame-exit-level", kLevel, Fault::Exit},
    {"cgame-crash-frame", kFrame, Fault::Crash},
    {"cgame-crash-shutdown", kShutdown, Fault::Crash},
    {"cgame-major-shutdown", kShutdown, Fault::BadMajor},
    {"cgame-major-level", kLevel, Fault::BadMajor},
    {"cgame-garbage-level", kLevel, Fault::Garbage},
    {"cgame-minor-frame", kFrame, Fault::BadMinor},
    {"cgame-unread-frame", kFrame, Fault::UnreadBytes},
    {"cgame-snapshot-frame", kFrame, Fault::FutureSnapshot},
};

constexpr uint32_t kBadMajor = 8;
constexpr uint32_t kBadMinor = 38;
constexpr uint32_t kCurrentCmdNumberMinor = 6;
constexpr uint32_t kGetSnapshotMinor = 5;
constexpr int32_t kFutureSnapshot = 1 << 30;

bool EndsProcess(Fault fault) { return fault == Fault::Crash || fault == Fault::Exit; }

const CGameKind* FindKind(std::string_view name) {
  for (const CGameKind& candidate : kCGameKinds) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

// A module's call that breaks the protocol; the engine drops before it would answer.
void SendCall(const IPC::Socket& socket, uint32_t id, const std::vector<uint8_t>& payload) {
  IPC::Writer writer;
  writer.Write<uint32_t>(id);
  for (uint8_t byte : payload) writer.Write<uint8_t>(byte);
  socket.SendMessage(writer);
}

void Break(const IPC::Socket& socket, Fault fault) {
  switch (fault) {
    case Fault::Crash:
      std::abort();
    case Fault::Exit:
      _exit(0);
    case Fault::BadMajor:
      SendCall(socket, IPC::Id(kBadMajor, 0), {});
      break;
    case Fault::BadMinor:
      SendCall(socket, IPC::Id(VM::kHostMajor, kBadMinor), {});
      break;
    case Fault::UnreadBytes:
      SendCall(socket, IPC::Id(VM::kHostMajor, kCurrentCmdNumberMinor), {0});
      break;
    case Fault::FutureSnapshot: {
      IPC::Writer writer;
      writer.Write<uint32_t>(IPC::Id(VM::kHostMajor, kGetSnapshotMinor));
      writer.Write<int32_t>(kFutureSnapshot);
      socket.SendMessage(writer);
      break;
    }
    case Fault::Garbage: {
      static const char kGarbage[] = "this is not a packet";
      (void)::send(socket.Fd(), kGarbage, sizeof(kGarbage), MSG_NOSIGNAL);
      break;
    }
  }
}

// The reply the engine waits for: no results, but for a key press and the player-state table.
void Reply(const IPC::Socket& socket, uint32_t id) {
  IPC::Writer writer;
  writer.Write<uint32_t>(IPC::kReplyId);
  if (id == CGame::KeyDownEventMsg::id) writer.Write<bool>(false);
  if (id == VM::GetNetcodeTablesMsg::id) {
    writer.Write<std::vector<netField_t>>(TestGame::PlayerStateFields());
    writer.Write<uint32_t>(TestGame::kPlayerStateSize);
  }
  socket.SendMessage(writer);
}

}  // namespace

bool IsCGameKind(std::string_view kind) { return FindKind(kind) != nullptr; }

bool CGameKindEndsProcess(std::string_view kind) {
  const CGameKind* found = FindKind(kind);
  return found != nullptr && EndsProcess(found->fault);
}

void MisbehaveAsCGame(std::string_view kindName, const IPC::Socket& socket) {
  const CGameKind* kind = FindKind(kindName);
  if (kind == nullptr) return;
  for (;;) {
    IPC::Reader reader;
    uint32_t id;
    try {
      id = socket.ReceiveMessage(reader);
    } catch (const Sys::DropErr&) {
      return;
    }
    if (id == IPC::kExitId) return;
    try {
      // The faulty call is never answered; the module answers what the engine sends after it
      // (the shutdown of its drop) as before.
      if (id == kind->trigger) {
        Break(socket, kind->fault);
      } else {
        Reply(socket, id);
      }
    } catch (const Sys::DropErr&) {
      return;
    }
  }
}

}  // namespace TestModules
