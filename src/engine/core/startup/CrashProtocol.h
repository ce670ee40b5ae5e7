// The crash report that the engine's crash handler hands the crash server over their socket pair:
// one fixed-size SOCK_SEQPACKET message, answered by one acknowledgement byte once the report is
// written. Both ends are built from the same source; the server also checks the sender's
// credentials, the size and the magic before it trusts a message.
#pragma once

#include <cstdint>

namespace CrashProtocol {

constexpr char kMagic[8] = {'C', 'V', 'X', 'C', 'R', 'S', 'H', '1'};
constexpr int kMaxFrames = 64;
constexpr char kAcknowledgement = 'W';
// How long the crashed engine waits for the server to write its report.
constexpr int kAcknowledgementTimeoutMs = 10000;

struct Message {
  char magic[8];
  std::int32_t signal;
  std::int32_t code;  // si_code
  std::int32_t thread;
  std::int32_t frameCount;
  std::uint64_t faultAddress;
  std::uint64_t frames[kMaxFrames];  // return addresses, innermost first
};
static_assert(sizeof(Message) == 32 + 8 * kMaxFrames, "the layout has no padding");

}  // namespace CrashProtocol
