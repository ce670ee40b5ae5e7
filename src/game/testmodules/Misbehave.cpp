#include "game/testmodules/Misbehave.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Writer.h"
#include "engine/core/System.h"
#include "game/testmodules/MisbehaveCGame.h"

namespace TestModules {
namespace {

enum class Then {
  WaitForExit,   // read and ignore engine messages until the exit message or a closed socket
  GarbageReply,  // answer the first engine message with bytes that are no packet
  Crash,         // abort on the first engine message
  ExitZero,      // end the process at once
  ExitThree,
  IgnoreExit,  // wait for the exit message, then go on running a while
};

struct Kind {
  std::string_view name;
  bool handshake;  // false: send nothing at all
  uint32_t generation;
  std::string_view version;
  uint8_t flags;
  Then then;
};

constexpr std::string_view kGoodVersion = VM::kIpcAbiVersion;
constexpr Kind kKinds[] = {
    {"silent", false, 0, "", 0, Then::WaitForExit},
    {"older", true, VM::kIpcAbiGeneration - 1, kGoodVersion, 0, Then::WaitForExit},
    {"newer", true, VM::kIpcAbiGeneration + 1, kGoodVersion, 0, Then::WaitForExit},
    {"newest", true, 0xFFFFFFFF, kGoodVersion, 0, Then::WaitForExit},
    {"abi054", true, VM::kIpcAbiGeneration, "0.54", 0, Then::WaitForExit},
    {"compat", true, VM::kIpcAbiGeneration, kGoodVersion, VM::kAbiFlagIncompatible,
     Then::WaitForExit},
    {"flags2", true, VM::kIpcAbiGeneration, kGoodVersion, 2, Then::WaitForExit},
    {"mute", true, VM::kIpcAbiGeneration, kGoodVersion, 0, Then::WaitForExit},
    {"garbage", true, VM::kIpcAbiGeneration, kGoodVersion, 0, Then::GarbageReply},
    {"crash", true, VM::kIpcAbiGeneration, kGoodVersion, 0, Then::Crash},
    {"exit0", true, VM::kIpcAbiGeneration, kGoodVersion, 0, Then::ExitZero},
    {"exit3", true, VM::kIpcAbiGeneration, kGoodVersion, 0, Then::ExitThree},
    {"stubborn", true, VM::kIpcAbiGeneration, kGoodVersion, 0, Then::IgnoreExit},
};

// How long a stubborn module runs on after the exit message: well past the engine's patience.
constexpr auto kStubbornDelay = std::chrono::milliseconds(1500);

void SendHandshake(const IPC::Socket& socket, const Kind& kind) {
  IPC::Writer writer;
  writer.Write<uint32_t>(kind.generation);
  writer.Write<std::string>(kind.version);
  writer.Write<uint8_t>(kind.flags);
  socket.SendMessage(writer);
}

// The id of the next engine message; nothing when the engine closed the connection.
std::optional<uint32_t> NextMessage(const IPC::Socket& socket) {
  IPC::Reader reader;
  try {
    return socket.ReceiveMessage(reader);
  } catch (const Sys::DropErr&) {
    return std::nullopt;
  }
}

void WaitForExit(const IPC::Socket& socket) {
  for (;;) {
    std::optional<uint32_t> id = NextMessage(socket);
    if (!id || *id == IPC::kExitId) return;
  }
}

// The cgame kinds shake hands as a good module does.
constexpr Kind kCGameHandshake = {"cgame",      true, VM::kIpcAbiGeneration,
                                  kGoodVersion, 0,    Then::WaitForExit};
// The module name whose kind its directory names.
constexpr std::string_view kCGameName = "cgame";

int RefuseKind(std::string_view kindName) {
  std::fprintf(stderr, "misbehave: no such kind here: %.*s\n", int(kindName.size()),
               kindName.data());
  return 1;
}

bool EndsProcess(Then then) {
  return then == Then::Crash || then == Then::ExitZero || then == Then::ExitThree;
}

}  // namespace

std::string KindFromPath(std::string_view path, std::string_view suffix) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = path.substr(slash + 1);
  if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    name.remove_suffix(suffix.size());
  }
  if (name == kCGameName && slash != std::string_view::npos) {
    const std::string_view directory = path.substr(0, slash);
    return std::string(directory.substr(directory.find_last_of('/') + 1));
  }
  return std::string(name);
}

int Misbehave(std::string_view kindName, IPC::Socket socket, bool inProcess) {
  if (IsCGameKind(kindName)) {
    if (inProcess && CGameKindEndsProcess(kindName)) return RefuseKind(kindName);
    try {
      SendHandshake(socket, kCGameHandshake);
    } catch (const Sys::DropErr&) {
      return 1;
    }
    MisbehaveAsCGame(kindName, socket);
    return 0;
  }
  const Kind* kind = nullptr;
  for (const Kind& candidate : kKinds) {
    if (candidate.name == kindName) kind = &candidate;
  }
  if (kind == nullptr || (inProcess && EndsProcess(kind->then))) return RefuseKind(kindName);
  try {
    if (kind->handshake) SendHandshake(socket, *kind);
  } catch (const Sys::DropErr&) {
    return 1;
  }
  switch (kind->then) {
    case Then::WaitForExit:
      WaitForExit(socket);
      break;
    case Then::GarbageReply: {
      if (NextMessage(socket)) {
        static const char kGarbage[] = "this is not a packet";
        (void)::send(socket.Fd(), kGarbage, sizeof(kGarbage), MSG_NOSIGNAL);
      }
      WaitForExit(socket);
      break;
    }
    case Then::Crash:
      NextMessage(socket);
      std::abort();
    case Then::ExitZero:
      _exit(0);
    case Then::ExitThree:
      _exit(3);
    case Then::IgnoreExit:
      WaitForExit(socket);
      std::this_thread::sleep_for(kStubbornDelay);
      break;
  }
  return 0;
}

}  // namespace TestModules
