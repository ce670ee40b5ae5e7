// The engine's calls into the cgame module, shared by the engine's CGameVM and the modules. Each
// is synchronous; only the key press (4) and the netcode tables have results.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ipc/Message.h"
#include "common/ipc/Serialize.h"
#include "engine/network/Protocol.h"

namespace CGame {

// The renderer configuration record as the module receives it: its bytes, no length in front.
constexpr std::size_t kGLConfigSize = 3120;
struct GLConfigBytes {
  uint8_t bytes[kGLConfigSize];
};

// Every configstring in index order, each a text, no count in front.
struct Configstrings {
  std::vector<std::string> texts = std::vector<std::string>(Net::kMaxConfigstrings);
};

// What the module draws its interface from (message 10), sent raw: 3084 bytes.
constexpr std::size_t kClientStateText = 1024;
struct ClientStateRecord {
  int32_t connState;
  int32_t connectPacketCount;
  int32_t clientNum;  // of the latest snapshot's player state
  char servername[kClientStateText];
  char updateInfoString[kClientStateText];  // kept empty
  char messageString[kClientStateText];
};
static_assert(sizeof(ClientStateRecord) == 3084);

// Server message number, client number, renderer configuration, configstrings.
using LevelInitMsg =
    IPC::SyncMessage<IPC::Message<1, int32_t, int32_t, GLConfigBytes, Configstrings>>;
using ShutdownMsg = IPC::SyncMessage<IPC::Message<2>>;
// The client's server time and whether a demo plays.
using DrawActiveFrameMsg = IPC::SyncMessage<IPC::Message<3, int32_t, bool>>;
// Key kind, key id, repeat; the reply says whether the module took the key.
using KeyDownEventMsg =
    IPC::SyncMessage<IPC::Message<4, uint32_t, uint32_t, bool>, IPC::Reply<bool>>;
using KeyUpEventMsg = IPC::SyncMessage<IPC::Message<5, uint32_t, uint32_t>>;
// Relative motion summed over one pass of the event loop.
using MouseEventMsg = IPC::SyncMessage<IPC::Message<6, int32_t, int32_t>>;
using MousePosEventMsg = IPC::SyncMessage<IPC::Message<7, int32_t, int32_t>>;
// A typed character's code point.
using TextInputEventMsg = IPC::SyncMessage<IPC::Message<8, uint32_t>>;
// The menus, without a level.
using InitWithoutLevelMsg = IPC::SyncMessage<IPC::Message<9, GLConfigBytes>>;
using UpdateClientStateMsg = IPC::SyncMessage<IPC::Message<10, ClientStateRecord>>;
using ConsoleLineMsg = IPC::SyncMessage<IPC::Message<11, std::string>>;
using FocusEventMsg = IPC::SyncMessage<IPC::Message<12, bool>>;

}  // namespace CGame

namespace IPC {

template <>
struct SerializeTraits<CGame::GLConfigBytes> : RawTraits<CGame::GLConfigBytes> {};
template <>
struct SerializeTraits<CGame::ClientStateRecord> : RawTraits<CGame::ClientStateRecord> {};

template <>
struct SerializeTraits<CGame::Configstrings> {
  static void Write(Writer& writer, const CGame::Configstrings& configstrings) {
    for (const std::string& text : configstrings.texts) {
      SerializeTraits<std::string>::Write(writer, text);
    }
  }
  static ReadError Read(Reader& reader, CGame::Configstrings& configstrings) {
    configstrings.texts.resize(Net::kMaxConfigstrings);
    for (std::string& text : configstrings.texts) {
      if (ReadError error = SerializeTraits<std::string>::Read(reader, text);
          error != ReadError::None) {
        return error;
      }
    }
    return ReadError::None;
  }
};

}  // namespace IPC
