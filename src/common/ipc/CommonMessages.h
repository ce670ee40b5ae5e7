// The start handshake, the system-call majors and the engine-to-module calls with a fixed meaning,
// shared by the engine and the modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ipc/Message.h"
#include "common/ipc/Serialize.h"
#include "engine/network/NetFields.h"
#include "engine/network/Protocol.h"

namespace VM {

// A module's first message carries the ABI generation in the id position, then its ABI version
// and a flags byte. The engine refuses any other generation or version.
constexpr uint32_t kIpcAbiGeneration = 4;
constexpr std::string_view kIpcAbiVersion = "0.55";
// Flags bit: the module changed the ABI in a way that breaks compatibility.
constexpr uint8_t kAbiFlagIncompatible = 0x1;
using AbiHandshakeMsg = IPC::Message<kIpcAbiGeneration, std::string, uint8_t>;

// Majors of the module-to-engine system calls.
constexpr uint32_t kHostMajor = 0;  // the hosting GameVM's or CGameVM's own calls
constexpr uint32_t kMiscMajor = 1;  // miscellaneous and file handles
constexpr uint32_t kSystemMajor = 2;
constexpr uint32_t kCommandMajor = 3;
constexpr uint32_t kCvarMajor = 4;
constexpr uint32_t kLogMajor = 5;
constexpr uint32_t kFileSystemMajor = 6;
constexpr uint32_t kCommandBufferMajor = 7;  // cgame only

// Module start, right after the handshake: the engine's millisecond clock.
using InitMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 0), uint32_t>>;
// The gamelogic's player-state field table and the size of its player state in bytes.
using GetNetcodeTablesMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(2, 0)>, IPC::Reply<std::vector<netField_t>, uint32_t>>;
// Engine to module: stop. Not answered.
using ExitMsg = IPC::Message<IPC::kExitId>;

}  // namespace VM

namespace IPC {

// u32 bits, u32 offset, then the name; the usage counter stays with each side.
template <>
struct SerializeTraits<netField_t> {
  static void Write(Writer& writer, const netField_t& field) {
    writer.Write<uint32_t>(uint32_t(field.bits));
    writer.Write<uint32_t>(uint32_t(field.offset));
    writer.Write<std::string>(field.name);
  }
  static ReadError Read(Reader& reader, netField_t& field) {
    uint32_t bits = 0;
    uint32_t offset = 0;
    auto members = std::tie(bits, offset, field.name);
    if (ReadError error = ReadMembers(reader, members); error != ReadError::None) return error;
    field.bits = int32_t(bits);
    field.offset = int32_t(offset);
    field.used = 0;
    return ReadError::None;
  }
};

// The 24 bytes of a user command in field order, as they lie in memory on a little-endian host.
template <>
struct SerializeTraits<usercmd_t> {
  static void Write(Writer& writer, const usercmd_t& cmd) {
    writer.Write<int32_t>(cmd.serverTime);
    for (int32_t angle : cmd.angles) writer.Write<int32_t>(angle);
    writer.Write<int8_t>(cmd.forwardmove);
    writer.Write<int8_t>(cmd.rightmove);
    writer.Write<int8_t>(cmd.upmove);
    for (uint8_t aux : {cmd.aux0, cmd.aux1, cmd.aux2, cmd.aux3, cmd.aux4}) {
      writer.Write<uint8_t>(aux);
    }
  }
  static ReadError Read(Reader& reader, usercmd_t& cmd) {
    auto members =
        std::tie(cmd.serverTime, cmd.angles[0], cmd.angles[1], cmd.angles[2], cmd.forwardmove,
                 cmd.rightmove, cmd.upmove, cmd.aux0, cmd.aux1, cmd.aux2, cmd.aux3, cmd.aux4);
    return ReadMembers(reader, members);
  }
};

}  // namespace IPC
