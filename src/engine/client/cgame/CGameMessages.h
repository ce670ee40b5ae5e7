// The engine's calls into the cgame module, shared by the engine's CGameVM and the modules.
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

// Server message number, client number, renderer configuration, configstrings.
using LevelInitMsg =
    IPC::SyncMessage<IPC::Message<1, int32_t, int32_t, GLConfigBytes, Configstrings>>;
using ShutdownMsg = IPC::SyncMessage<IPC::Message<2>>;
// The menus, without a level.
using InitWithoutLevelMsg = IPC::SyncMessage<IPC::Message<9, GLConfigBytes>>;

}  // namespace CGame

namespace IPC {

template <>
struct SerializeTraits<CGame::GLConfigBytes> {
  static void Write(Writer& writer, const CGame::GLConfigBytes& config) {
    std::memcpy(writer.Extend(sizeof(config.bytes)), config.bytes, sizeof(config.bytes));
  }
  static ReadError Read(Reader& reader, CGame::GLConfigBytes& config) {
    const uint8_t* bytes;
    if (ReadError error = reader.TryReadView(bytes, sizeof(config.bytes));
        error != ReadError::None) {
      return error;
    }
    std::memcpy(config.bytes, bytes, sizeof(config.bytes));
    return ReadError::None;
  }
};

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
