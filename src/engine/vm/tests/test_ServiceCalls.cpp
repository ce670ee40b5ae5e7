// Malformed and unknown calls reach the services straight, without a module.
#include <string>
#include <vector>

#include "common/ipc/tests/IpcTestSupport.h"
#include "common/vm/ServiceMessages.h"
#include "engine/vm/tests/ServicesTestSupport.h"

namespace {

using TestSupport::ExpectDrop;

struct BadCall {
  uint32_t major;
  uint32_t minor;
  std::vector<uint8_t> arguments;
  std::string drop;
};

// One services object and one channel serve all the calls, so a drop must leave them usable for
// the next. The channel was given no socket: each call is refused before there is anything to
// answer.
TEST(ServiceCalls, UnknownAndMalformedCallsDrop) {
  VMTest::ProbeHost host;
  VM::CommonVMServices services(host, "CGame", 1, Cmd::CGAME_VM);
  IPC::Channel channel;
  // A length of 9 in little-endian bytes, followed by a single character.
  const std::vector<uint8_t> truncatedString{9, 0, 0, 0, 'a'};
  // Arguments are raw little-endian words: in the oversized write, 1 is the handle and FF FF FF 7F
  // a length of 2147483647 with no bytes behind it. Handles 200 and 0xFFFFFFFF are out of range,
  // while 5 is in range but not open.
  const std::vector<BadCall> calls{
      {0, 0, {}, "Unhandled common engine syscall major number 0"},
      {7, 0, {}, "Unhandled common engine syscall major number 7"},
      {1, 14, {}, "Bad log syscall number '14' for VM 'CGame'"},
      {2, 2, {}, "Bad system syscall number '2' for VM 'CGame'"},
      {3, 4, {}, "Bad command syscall number '4' for VM 'CGame'"},
      {4, 4, {}, "Bad cvar syscall number '4' for VM 'CGame'"},
      {5, 1, {}, "Bad log syscall number '1' for VM 'CGame'"},
      {6, 9, {}, "Bad filesystem syscall number '9' for VM 'CGame'"},
      {3, 0, truncatedString, "IPC: Unexpected end of message"},
      {6, 0, {1}, "Reader: Unread bytes at end of message"},
      // A write of more bytes than the message holds, refused before anything is reserved.
      {1, 5, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, "IPC: Unexpected end of message"},
      {1, 4, {200, 0, 0, 0, 1, 0, 0, 0}, "FS_CheckHandle: invalid handle"},
      {1, 4, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, "FS_CheckHandle: invalid handle"},
      {1, 7, {5, 0, 0, 0}, "FS_CheckHandle: closed handle"},
  };
  for (const BadCall& call : calls) {
    SCOPED_TRACE(std::to_string(call.major) + "/" + std::to_string(call.minor));
    // A new reader for each call, as a drop may leave bytes unread.
    IPC::Reader reader;
    reader.AppendData(call.arguments.data(), call.arguments.size());
    ExpectDrop([&] { services.Syscall(call.major, call.minor, reader, channel); }, call.drop);
  }
}

}  // namespace
